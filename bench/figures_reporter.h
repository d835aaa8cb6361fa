// A console reporter that keeps each benchmark's mean time per iteration and,
// after the usual table, lets the benchmark print figures comparing them.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class FiguresReporter : public benchmark::ConsoleReporter {
 public:
  // time(prefix): the mean seconds per iteration of the first benchmark whose
  // name begins with prefix, 0 when none ran.
  using TimeOf = std::function<double(const std::string& prefix)>;
  explicit FiguresReporter(std::function<void(const TimeOf&)> figures) : figures_(std::move(figures)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times_[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    figures_([this](const std::string& prefix) {
      for (const auto& [name, t] : times_)
        if (name.rfind(prefix, 0) == 0) return t;
      return 0.0;
    });
  }

 private:
  std::function<void(const TimeOf&)> figures_;
  std::map<std::string, double> times_;
};
