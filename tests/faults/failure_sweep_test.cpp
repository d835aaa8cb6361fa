// Failures of the machine midway through a job: each route (merges plain and
// linearized, encrypted and with object streams, with a file to attach, a
// portfolio made and one unpacked, RC4 and AES inputs, splits by pages, by
// bookmarks and with many options, a list file, every member of the info
// object and of its value objects) runs again and again with
// its Nth allocation failing (once, or from then on) and with its Nth read
// of an input failing with EIO, in process and through the console programs.
// Every run ends in one of two ways: status 0 with what the clean run made,
// or a failure that names its cause ("out of memory"; the file and the
// system's reason) with the old output untouched and nothing left in the
// output folder or the temporary folder. Never a signal, a hang, or another
// story.
//
// The spread of N: every allocation of the job when JT_SWEEP_EVERY is set,
// else a spread across the whole job (JT_SWEEP_RUNS runs per route and
// kind; by default 80 once, 20 from then on, 6 and 2 through the programs),
// so CI stays quick under the sanitizers. Every read of an input is failed
// in turn: a small job makes few. JT_SWEEP_DUMP names a folder that gets
// both outputs of a run whose output differs from the clean run's. The
// programs' and a host's start-up (static objects, set-up, the loading of an
// automation library) have every one of their first allocations failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "automation_registry.h"
#include "common/alloc_faults.h"
#include "console.h"
#include "input_file.h"
#include "merge/merge_fixtures.h"
#include "merge_program.h"
#include "pdf_reader.h"
#include "pdf_types.h"
#include "program_guard.h"
#include "scrutar_object.h"
#include "split_program.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kOldOutput = "%PDF-1.4\n% the output of an earlier run\n";
const std::string kJunctorlineFaults = std::string(JT_BINARY_DIR) + "/tests/junctorline_faults";
const std::string kPartivalineFaults = std::string(JT_BINARY_DIR) + "/tests/partivaline_faults";
const std::string kHostFaults = std::string(JT_BINARY_DIR) + "/tests/qauto_host_faults";
const std::string kRegisterFaults = std::string(JT_BINARY_DIR) + "/tests/qauto_register_faults";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file below dir (relative name -> bytes).
using Tree = std::map<std::string, std::string>;
Tree treeOf(const fs::path& dir) {
  Tree t;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) t[fs::relative(e.path(), dir).string()] = slurp(e.path());
  return t;
}

void emptyFolder(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
}

enum class Kind { Merge, Split, Info };

// What a run left: its status, all it said, and the output folder.
struct Result {
  int status = 0;
  std::string said;
  Tree out;
  bool signalled = false;
  std::string content;  // of the clean run's output (contentOf)
};

// The allocation failure a run arms just before its job: the at-th (0:
// none, only counted), once or from then on.
struct Arming {
  bool alloc = false;
  uint64_t at = 0;
  bool fromThen = false;
  uint64_t slotAt = 0;  // the store of a thread's state that fails (0: none)
  void start() const {
    if (alloc) ft::armAllocFailure(at, fromThen);
    if (slotAt) ft::armSlotFailure(slotAt);
  }
};

struct Route {
  const char* name;
  Kind kind;
  std::vector<std::string> args;  // {out} stands for the output folder
};


class FailureSweep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new mt::TempDir;
    temp_ = new mt::TempDir;
    registrations_ = new mt::TempDir;
    if (const char* before = std::getenv("TMPDIR")) tmpdirBefore_ = new std::string(before);
    // Before anything asks for the temporary folder: the runs' leftovers are
    // looked for there.
    ::setenv("TMPDIR", temp_->path().c_str(), 1);
    mt::PdfSpec a = mt::pdf(2, 1, true);
    a.title = "First";
    mt::makePdf(*files_ / "a.pdf", a);
    mt::PdfSpec b = mt::pdf(3, 2, true);
    b.namedDests = true;
    b.links = {mt::LinkSpec{1, 3, "named", "/Fit", ""}, mt::LinkSpec{2, 1, "dest", "/Fit", ""}};
    mt::makePdf(*files_ / "b.pdf", b);
    std::ofstream(*files_ / "list.txt") << "\"" << (*files_ / "a.pdf") << "+" << (*files_ / "b.pdf") << "\" \""
                                       << (*files_ / "listed/out.pdf") << "\" -cos\n";
    std::ofstream(*files_ / "notes.txt") << "notes to attach\n";
    // Inputs made by the program in a process of their own: RC4 loads the
    // legacy provider, which this process must not have before its test.
    const std::string ab = file("a.pdf") + "+" + file("b.pdf");
    for (const auto& [name, options] : std::initializer_list<std::pair<const char*, const char*>>{
             {"rc4.pdf", " -rc4 -owner o"}, {"aes.pdf", " -aes256 -owner o"}, {"portfolio.pdf", " -createportfolio"}}) {
      std::string said;
      ASSERT_EQ(mt::run(mt::shellQuote(kJunctorlineFaults) + " " + mt::shellQuote(ab) + " " +
                            mt::shellQuote(file(name)) + options + " 2>&1",
                        &said),
                0)
          << said;
    }
#ifdef JT_SCRUTAR_LIBRARY
    // The info object's value objects are made through the registration.
    ::setenv("QAUTO_REGISTRATION_DIR", registrations_->path().c_str(), 1);
    ASSERT_EQ(qauto::registerServerLibrary(JT_SCRUTAR_LIBRARY), "");
    ASSERT_EQ(qauto::registerServerLibrary(JT_JUNCTOR_LIBRARY), "");
    ASSERT_EQ(qauto::registerServerLibrary(JT_PARTIVA_LIBRARY), "");
    ASSERT_EQ(qauto::registerServerLibrary(JT_QUOREL_LIBRARY), "");
#endif
  }
  static void TearDownTestSuite() {
    ::unsetenv("QAUTO_REGISTRATION_DIR");
    if (tmpdirBefore_) ::setenv("TMPDIR", tmpdirBefore_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    delete tmpdirBefore_;
    tmpdirBefore_ = nullptr;
    delete files_;
    delete temp_;
    delete registrations_;
    files_ = temp_ = registrations_ = nullptr;
  }

  static std::string file(const std::string& name) { return *files_ / name; }

  static std::vector<Route> routes() {
    const std::string ab = file("a.pdf") + "+" + file("b.pdf");
    return {
        {"merge", Kind::Merge, {ab, "{out}/out.pdf"}},
        {"merge-lin-aes256-cos", Kind::Merge, {ab, "{out}/out.pdf", "-lin", "-aes256", "-owner", "secret", "-cos"}},
        {"split-pages", Kind::Split, {file("b.pdf"), "{out}/", "-p", "1"}},
        {"split-bookmarks", Kind::Split, {file("b.pdf"), "{out}/", "-b"}},
        {"list-file", Kind::Merge, {file("list.txt")}},
        {"info-open", Kind::Info, {file("b.pdf")}},
        {"merge-attach", Kind::Merge, {ab, "{out}/out.pdf", "-attach", file("notes.txt")}},
        {"portfolio-build", Kind::Merge, {ab, "{out}/out.pdf", "-createportfolio"}},
        {"portfolio-unpack", Kind::Merge, {file("portfolio.pdf"), "{out}/out.pdf", "-noportfolio"}},
        {"rc4-input", Kind::Merge, {file("rc4.pdf"), "{out}/out.pdf"}},
        {"aes-input", Kind::Merge, {file("aes.pdf"), "{out}/out.pdf"}},
        {"split-options",
         Kind::Split,
         {file("b.pdf"), "{out}/", "-p", "1", "-aes", "-u", "u", "-title", "Parts", "-hidetoolbar", "-fitwindow",
          "-annotations", "-keepmoddate"}},
    };
  }

  // What a failed read of the route's inputs must name: the system's reason
  // and one of the files it reads (a word holding "|" is met by any of its
  // parts).
  static std::vector<std::string> readCauseOf(const Route& r) {
    std::string files = ".pdf";
    for (const std::string& a : r.args)
      if (a.ends_with(".txt")) files += "|" + fs::path(a).filename().string();
    return {std::strerror(EIO), files};
  }

  // The folder a route writes to; prepared for a run with the old output in
  // place where the route has one.
  static fs::path outFolder(const Route& r) {
    const fs::path dir = r.args[0].ends_with(".txt") ? fs::path(file("listed")) : files_->path() / r.name;
    fs::create_directories(dir);
    emptyFolder(dir);
    if (r.kind == Kind::Merge) std::ofstream(dir / "out.pdf", std::ios::binary) << kOldOutput;
    return dir;
  }

  static std::vector<std::string> argsFor(const Route& r, const fs::path& out) {
    std::vector<std::string> args;
    for (std::string a : r.args) {
      if (const auto at = a.find("{out}"); at != std::string::npos) a.replace(at, 5, out.string());
      args.push_back(a);
    }
    return args;
  }

  // The info object's answers after its open, as one text: every member of
  // the object and of each value object it gives (pages with their boxes,
  // fonts, outline items). The failure is armed once the object is made.
  static std::string infoAnswers(const std::string& pdf, const Arming& arm) {
    const qauto::Ref<qauto::IUnknownObj> made(scrutar::createQuorel());
    qauto::Ref<qauto::IDispatchObj> q;
    made->queryInterface(qauto::IID_IDispatch, q.putVoid());
    arm.start();
    std::string text = "openPDF=" + std::to_string(qauto::callMethod(q.get(), "openPDF", {qauto::Variant(pdf)}).i4());
    auto add = [&](qauto::IDispatchObj* obj, const char* name, const qauto::Variant& v) {
      text += std::string("\n") + name + "=";
      switch (v.vt()) {
        case qauto::VT_I4: text += std::to_string(v.i4()); break;
        case qauto::VT_R4: text += std::to_string(v.r4()); break;
        case qauto::VT_BOOL: text += v.boolVal() ? "true" : "false"; break;
        case qauto::VT_BSTR: text += v.bstr(); break;
        default: text += v.dispatch() ? "object" : "nothing"; break;
      }
      (void)obj;
    };
    auto properties = [&](qauto::IDispatchObj* obj, std::initializer_list<const char*> names) {
      for (const char* p : names) add(obj, p, qauto::getProperty(obj, p));
    };
    properties(q.get(), {"version", "versionMinor", "versionMajor", "versionBUILD", "hideToolbar", "hideMenuBar",
                         "hideWindowUI", "fitWindow", "centerWindow", "openMagnification", "openAtPage",
                         "pageLayout", "pageMode", "documentTitle", "documentSubject", "documentKeywords",
                         "documentAuthor", "documentCreator", "documentProducer", "isLinearized", "isPDFA",
                         "isTagged", "hasAcroForms", "hasMetadata", "Metadata", "isEncrypted", "PDFEncryptionType",
                         "PDFPermissions", "hasOpenPassword", "onlyAttachmentsEncrypted", "isMetadataEncrypted",
                         "isSigned", "PDFVersion", "PDFExtensionLevel", "creationDate", "modifiedDate"});
#ifdef JT_SCRUTAR_LIBRARY
    properties(q.get(), {"hasBookmarks"});
    auto items = [&](const char* count, const char* item, std::initializer_list<const char*> names) {
      const int32_t n = qauto::getProperty(q.get(), count).i4();
      text += std::string("\n") + count + "=" + std::to_string(n);
      for (int32_t i = 1; i <= n; ++i) {
        const qauto::Variant v = qauto::getProperty(q.get(), item, {qauto::Variant(i)});
        if (!v.dispatch()) continue;
        properties(v.dispatch(), names);
        if (std::string(item) == "Pages")
          for (const char* box : {"MediaBox", "CropBox"})
            if (const qauto::Variant b = qauto::getProperty(v.dispatch(), box); b.dispatch())
              properties(b.dispatch(), {"Left", "Top", "Right", "Bottom"});
      }
    };
    items("PageCount", "Pages", {"Rotation"});
    items("FontCount", "Fonts", {"FontType", "Embedded", "Subset", "Encoding", "Name"});
    items("BookmarkCount", "Bookmark", {"Title", "Dest", "Prev", "Next", "First", "Last", "objNum", "Parent"});
#endif
    qauto::callMethod(q.get(), "closePDF", {});
    return text;
  }

  // Runs the route in process: the program's own code under the program's
  // outermost guard, or the info object's members.
  static Result runInProcess(const Route& r, const Arming& arm = {}) {
    Result res;
    const fs::path out = outFolder(r);
    const std::vector<std::string> args = argsFor(r, out);
    if (r.kind == Kind::Info) {
      try {
        res.said = infoAnswers(args[0], arm);
      } catch (const std::bad_alloc&) {
        // The caller's own allocations (its arguments, its texts) fail too;
        // what is told of it needs memory, so the failure ends first.
        ft::disarmAllocFailure();
        res.status = -1;
        res.said = "out of memory in the caller";
      } catch (const std::exception& e) {
        ft::disarmAllocFailure();
        res.status = -1;
        res.said = e.what();
      }
      ft::disarmAllocFailure();
      res.out = treeOf(out);
      return res;
    }
    std::FILE* guardOut = std::tmpfile();
    std::FILE* guardErr = std::tmpfile();
    {
      TCaptureConsole console;
      TCaptureConsole errors;
      arm.start();
      res.status = cli::guardProgram(
          [&] {
            TObjectHeap heap;
            TObjectScope scope(heap);
            if (r.kind == Kind::Merge) {
              cli::TMergeProgramIO io{console, "junctorline", {}, &errors, false};
              return cli::mergeProgramMain(args, io);
            }
            cli::TSplitProgramIO io{console, "partivaline", {}, &errors, false};
            return cli::splitProgramMain(args, io);
          },
          r.kind == Kind::Merge ? cli::kMergeErrorLine : cli::kSplitErrorLine, guardOut, guardErr);
      ft::disarmAllocFailure();
      res.said = console.text() + errors.text();
    }
    for (std::FILE* f : {guardOut, guardErr}) {
      std::rewind(f);
      char buf[512];
      while (std::fgets(buf, sizeof buf, f)) res.said += buf;
      std::fclose(f);
    }
    res.out = treeOf(out);
    return res;
  }

  // Runs the route through the console program built with the hook; env
  // arms it.
  static Result runProgram(const Route& r, const std::string& env) {
    Result res;
    const fs::path out = outFolder(r);
    std::string cmd = env + " TMPDIR=" + mt::shellQuote(temp_->path().string()) + " timeout -s KILL 120 " +
                      mt::shellQuote(r.kind == Kind::Merge ? kJunctorlineFaults : kPartivalineFaults);
    for (const auto& a : argsFor(r, out)) cmd += " " + mt::shellQuote(a);
    cmd += " 2>&1";
    res.status = mt::run(cmd, &res.said);
    // The shell's 128 + n for a program ended by signal n (the programs'
    // own statuses are 0 and 247 to 255).
    res.signalled = res.status > 128 && res.status < 247;
    res.out = treeOf(out);
    return res;
  }

  // What an output says: every object in its text form, by number, streams
  // decoded (so a compressed or encrypted output compares as well), without
  // the encryption dictionary and with what each run makes anew masked: the
  // time of the run (an attachment's dates too) and the random names (file
  // ID, XMP UUIDs), all of a fixed length.
  static std::string contentOf(const Tree& out) {
    std::string text;
    for (const auto& [name, bytes] : out) {
      text += "== " + name + "\n";
      const std::string path = (*temp_ / "compared.pdf");
      std::ofstream(path, std::ios::binary) << bytes;
      try {
        TObjectHeap heap;
        TObjectScope scope(heap);
        TPDFReader reader(path, "", false, -1, false, 1);
        const int32_t encrypt = reader.EncDic ? reader.EncDic->objectNumber() : 0;
        for (int32_t n = 1; n <= reader.getLastObjectNumber(); ++n) {
          if (n == encrypt) continue;
          TPDFObject* o = reader.getPDFObject(n, false);
          if (!o) continue;
          const std::string form = pdfObjectToString(o, false);
          // What says where objects lie: the same for the same objects, but
          // for an encrypted output, whose random keys are strings of
          // changing length (cross-reference streams, the linearization
          // dictionary, the hint stream: a stream with S and no Type).
          auto* stream = dynamic_cast<TPDFStream*>(o);
          // An object stream's objects are compared one by one.
          if (form.find("/Type/XRef") != std::string::npos || form.find("/Linearized") != std::string::npos ||
              form.find("/Type/ObjStm") != std::string::npos ||
              (stream && stream->Attributes()->ValueByName("S") && !stream->Attributes()->ValueByName("Type")))
            continue;
          // A stream by its dictionary and its decoded data (an encoded
          // stream's bytes and length differ wherever its data do).
          if (stream) stream->Attributes()->removeItem("Length", true);
          text += std::to_string(n) + ": " +
                  (stream ? pdfObjectToString(stream->Attributes(), false) + "\n" + reader.getStreamBytes(stream)
                          : form) +
                  "\n";
        }
        for (const char* key : {"Root", "Info", "Size"})
          if (TPDFObject* v = reader.Trailer->ValueByName(key))
            text += std::string("trailer ") + key + ": " + pdfObjectToString(v, false) + "\n";
      } catch (const std::exception& e) {
        text += std::string("unreadable: ") + e.what() + "\n";
      }
      fs::remove(path);
    }
    for (const auto& [mark, length] : std::initializer_list<std::pair<std::string, size_t>>{
             {"/ModDate(D:", 14}, {"/ModDate (D:", 14}, {"/CreationDate(D:", 14}, {"/CreationDate (D:", 14},
             {"<xmp:ModifyDate>", 19},
             {"<xmp:CreateDate>", 19}, {"rdf:about='", 36},
             {"uuid:", 36}})
      for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
        if (at + mark.size() + length <= text.size()) text.replace(at + mark.size(), length, length, 'x');
    return text;
  }

  // Why the run is wrong, empty when it is right. cause: what the failure
  // must name; clean: the clean run's result.
  static std::string judge(const Route& r, const Result& run, const Result& clean, bool hit,
                           const std::vector<std::string>& cause) {
    if (run.signalled) return "ended by a signal (status " + std::to_string(run.status) + "): " + run.said;
    if (!mt::holdsNoTemporaryFile(temp_->path().string())) {
      std::string left = "left temporary files:";
      std::error_code ec;
      for (const auto& e : fs::recursive_directory_iterator(temp_->path(), ec))
        left += " " + fs::relative(e.path(), temp_->path()).string();
      emptyFolder(temp_->path());
      return left;
    }
    if (run.status == 0) {
      if (r.kind == Kind::Info) return run.said == clean.said ? "" : "status 0 with other answers:\n" + run.said;
      if (contentOf(run.out) != clean.content) {
        if (const char* dump = std::getenv("JT_SWEEP_DUMP")) {
          for (const auto& [tag, tree] : {std::pair{"clean", &clean.out}, std::pair{"run", &run.out}})
            for (const auto& [name, bytes] : *tree) {
              const fs::path to = fs::path(dump) / r.name / tag / name;
              fs::create_directories(to.parent_path());
              std::ofstream(to, std::ios::binary) << bytes;
            }
          std::ofstream(fs::path(dump) / r.name / "clean.txt") << clean.content;
          std::ofstream(fs::path(dump) / r.name / "run.txt") << contentOf(run.out);
        }
        return "status 0 with another output";
      }
      return "";
    }
    if (!hit) return "failed with nothing failing: " + run.said;
    for (const auto& c : cause) {
      bool named = false;
      for (size_t from = 0; !named && from <= c.size();) {
        const size_t bar = std::min(c.find('|', from), c.size());
        named = run.said.find(c.substr(from, bar - from)) != std::string::npos;
        from = bar + 1;
      }
      if (!named) return "failure not naming \"" + c + "\": " + run.said;
    }
    // A merge's output keeps its old bytes; a split keeps the parts it
    // finished, each whole, and nothing of the part it failed on.
    Tree old;
    if (r.kind == Kind::Merge) old["out.pdf"] = kOldOutput;
    if (r.kind == Kind::Split)
      for (const auto& [name, bytes] : run.out)
        if (clean.out.count(name) && contentOf({{name, bytes}}) == contentOf({{name, clean.out.at(name)}}))
          old[name] = bytes;
    if (run.out != old) {
      std::string names;
      for (const auto& [name, bytes] : run.out) names += " " + name + (bytes == kOldOutput ? " (old)" : "");
      return "failure leaving the output folder changed:" + names + "\n" + run.said;
    }
    return "";
  }

  // The Ns of a sweep over a job of `total` steps: every one, or a spread.
  static std::vector<uint64_t> spread(uint64_t total, uint64_t runs) {
    std::vector<uint64_t> ns;
    if (std::getenv("JT_SWEEP_EVERY")) runs = total + 1;
    if (const char* r = std::getenv("JT_SWEEP_RUNS")) runs = std::strtoull(r, nullptr, 10);
    const uint64_t step = std::max<uint64_t>(1, (total + 1) / std::max<uint64_t>(runs, 1));
    // An odd start, so that spreads of two routes fall on different kinds of step.
    for (uint64_t n = 1 + (step > 2 ? step / 3 : 0); n <= total + 1; n += step) ns.push_back(n);
    return ns;
  }

  static void report(const std::vector<std::string>& wrong, size_t runs) {
    std::string text;
    for (size_t i = 0; i < wrong.size() && i < 40; ++i) text += wrong[i].substr(0, 600) + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << runs << " runs went wrong:\n" << text;
  }

  static mt::TempDir* files_;
  static mt::TempDir* temp_;
  static mt::TempDir* registrations_;
  static std::string* tmpdirBefore_;
};

mt::TempDir* FailureSweep::files_ = nullptr;
mt::TempDir* FailureSweep::temp_ = nullptr;
mt::TempDir* FailureSweep::registrations_ = nullptr;
std::string* FailureSweep::tmpdirBefore_ = nullptr;

const std::vector<std::string> kOutOfMemory = {"out of memory"};

bool legacyProviderMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("ossl-modules/legacy.so") != std::string::npos) return true;
  return false;
}

// Before the sweeps, whose RC4 route loads the provider into this process.
// Jobs that meet no RC4 (plain, AES-256) never load libcrypto's legacy
// provider; a job that writes RC4 loads it then.
TEST_F(FailureSweep, LegacyProviderOnlyForRc4) {
  if (legacyProviderMapped()) GTEST_SKIP() << "an earlier test of this process loaded it";
  const std::string ab = file("a.pdf") + "+" + file("b.pdf");
  const fs::path out = files_->path() / "providers";
  fs::create_directories(out);
  auto merge = [&](std::vector<std::string> args) {
    TCaptureConsole console;
    TObjectHeap heap;
    TObjectScope scope(heap);
    cli::TMergeProgramIO io{console, "junctorline", {}, nullptr, false};
    return cli::mergeProgramMain(args, io);
  };
  ASSERT_EQ(merge({ab, (out / "plain.pdf").string()}), 0);
  ASSERT_EQ(merge({ab, (out / "aes.pdf").string(), "-aes256", "-owner", "o"}), 0);
  EXPECT_FALSE(legacyProviderMapped());
  ASSERT_EQ(merge({ab, (out / "rc4.pdf").string(), "-rc4", "-owner", "o"}), 0);
  EXPECT_TRUE(legacyProviderMapped());
}


TEST_F(FailureSweep, EveryAllocationInProcess) {
  for (const Route& r : routes()) {
    SCOPED_TRACE(r.name);
    (void)runInProcess(r);  // the process's caches are filled once
    Result clean = runInProcess(r, Arming{true, 0, false});
    const uint64_t total = ft::allocationsCounted();
    clean.content = contentOf(clean.out);
    ASSERT_EQ(clean.status, 0) << clean.said;
    std::vector<std::string> wrong;
    size_t runs = 0;
    for (const bool fromThen : {false, true})
      for (const uint64_t n : spread(total, fromThen ? 20 : 80)) {
        const Result run = runInProcess(r, Arming{true, n, fromThen});
        ++runs;
        if (const std::string why = judge(r, run, clean, ft::allocFailureHit(), kOutOfMemory); !why.empty())
          wrong.push_back(std::string(r.name) + " allocation " + std::to_string(n) + (fromThen ? "+" : "") +
                          " of " + std::to_string(total) + ": " + why);
      }
    report(wrong, runs);
  }
}

// A thread's state (the object heap's, the cipher context, the error texts,
// the code page's converters, libcrypto's own) is made by its first use on
// the thread. Each route runs on a thread of its own, so that all of that is
// made during its job, with every allocation around each first use failing
// (once, and from then on) and with each state's store failing as the C
// library fails it without memory. Nothing aborts; a run ends whole or tells
// memory.
TEST_F(FailureSweep, FirstUseOfPerThreadStateInProcess) {
  auto onThread = [](const Route& r, const Arming& arm) {
    Result res;
    std::thread([&] { res = runInProcess(r, arm); }).join();
    return res;
  };
  for (const Route& r : routes()) {
    SCOPED_TRACE(r.name);
    (void)runInProcess(r);  // the process's caches are filled once
    Result clean = onThread(r, Arming{true, 0, false});
    const uint64_t total = ft::allocationsCounted();
    const uint64_t stores = ft::slotsCounted();
    const std::vector<uint64_t> marks = ft::slotMarks();
    clean.content = contentOf(clean.out);
    ASSERT_EQ(clean.status, 0) << clean.said;
    ASSERT_GT(stores, 0u) << "the job made no state of its thread";
    std::set<uint64_t> around;
    for (const uint64_t m : marks)
      for (uint64_t n = m > 2 ? m - 2 : 1; n <= m + 2 && n <= total; ++n) around.insert(n);
    std::vector<Arming> arms;
    for (const uint64_t n : around) arms.push_back(Arming{true, n, false});
    for (const uint64_t m : marks)
      if (m >= 1) arms.push_back(Arming{true, m, true});
    for (uint64_t s = 1; s <= stores; ++s) arms.push_back(Arming{true, 0, false, s});
    std::vector<std::string> wrong;
    for (const Arming& arm : arms) {
      const Result run = onThread(r, arm);
      const bool hit = ft::allocFailureHit() || ft::slotFailureHit();
      if (const std::string why = judge(r, run, clean, hit, kOutOfMemory); !why.empty())
        wrong.push_back(std::string(r.name) + (arm.slotAt ? " store " + std::to_string(arm.slotAt)
                                                          : " allocation " + std::to_string(arm.at) +
                                                                (arm.fromThen ? "+" : "")) +
                        " of " + std::to_string(arm.slotAt ? stores : total) + ": " + why);
    }
    report(wrong, arms.size());
  }
}

TEST_F(FailureSweep, EveryInputReadInProcess) {
  for (const Route& r : routes()) {
    SCOPED_TRACE(r.name);
    ft::armReadFailure(0, EIO);
    Result clean = runInProcess(r);
    const uint64_t total = ft::readsCounted();
    ft::disarmReadFailure();
    clean.content = contentOf(clean.out);
    ASSERT_EQ(clean.status, 0) << clean.said;
    ASSERT_GT(total, 0u);
    std::vector<std::string> wrong;
    for (uint64_t n = 1; n <= total + 1; ++n) {
      ft::armReadFailure(n, EIO);
      const Result run = runInProcess(r);
      ft::disarmReadFailure();
      if (const std::string why = judge(r, run, clean, ft::readFailureHit(), readCauseOf(r)); !why.empty())
        wrong.push_back(std::string(r.name) + " read " + std::to_string(n) + " of " + std::to_string(total) + ": " +
                        why);
    }
    report(wrong, total + 1);
  }
}

// The programs themselves: the set-up before the job, the failure line, the
// exit status. Each run is a process, so the spread is thinner.
TEST_F(FailureSweep, ProgramsUnderFailures) {
  const fs::path counts = *files_ / "counts";
  for (const Route& r : routes()) {
    if (r.kind == Kind::Info) continue;
    SCOPED_TRACE(r.name);
    Result clean = runProgram(r, "JT_FAULT_COUNTS=" + mt::shellQuote(counts.string()));
    clean.content = contentOf(clean.out);
    ASSERT_EQ(clean.status, 0) << clean.said;
    uint64_t allocations = 0, reads = 0;
    std::ifstream(counts) >> allocations >> reads;
    ASSERT_GT(allocations, 0u);
    std::vector<std::string> wrong;
    size_t runs = 0;
    auto check = [&](const std::string& env, const std::vector<std::string>& cause, bool mayFail) {
      const Result run = runProgram(r, env);
      ++runs;
      // A program's run cannot tell whether the hook struck; a failure
      // must name its cause all the same.
      if (const std::string why = judge(r, run, clean, mayFail, cause); !why.empty())
        wrong.push_back(std::string(r.name) + " " + env + ": " + why);
    };
    const uint64_t programRuns = std::getenv("JT_SWEEP_EVERY") ? allocations + 1 : 6;
    for (const uint64_t n : spread(allocations, programRuns))
      check("JT_FAIL_ALLOC=" + std::to_string(n), kOutOfMemory, n <= allocations);
    for (const uint64_t n : spread(allocations, 2))
      check("JT_FAIL_ALLOC=" + std::to_string(n) + "+", kOutOfMemory, true);
    for (uint64_t n = 1; n <= reads; ++n)
      check("JT_FAIL_READ=" + std::to_string(n), readCauseOf(r), true);
    report(wrong, runs);
  }
}

}  // namespace

namespace {

// An input's open that runs out of memory at any of its allocations fails
// with std::bad_alloc and keeps no descriptor; it used to unwind into the
// file's destructor, which waited for the lock the open still held.
TEST_F(FailureSweep, InputFileOpenUnderEveryAllocationFailure) {
  (void)TInputFile::open(file("a.pdf"));  // what the first open of a process sets up once
  const size_t before = TInputFile::openDescriptors();
  ft::armAllocFailure(0, false);
  (void)TInputFile::open(file("a.pdf"));
  const uint64_t total = ft::allocationsCounted();
  ft::disarmAllocFailure();
  ASSERT_GT(total, 0u);
  for (uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    bool failed = false;
    {
      ft::AllocFailure fail(n, false);
      try {
        (void)TInputFile::open(file("a.pdf"));
      } catch (const std::bad_alloc&) {
        failed = true;
      }
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(TInputFile::openDescriptors(), before);
  }
}

}  // namespace

namespace {

// A run of a host built with the hook: its status and all it said.
struct HostRun {
  int status = 0;
  std::string said;
  bool signalled = false;
};

HostRun runHost(const std::string& env, const std::string& words) {
  HostRun run;
  run.status = mt::run(env + " timeout -s KILL 120 " + mt::shellQuote(kHostFaults) + " " + words + " 2>&1", &run.said);
  // The shell's 128 + n for a host ended by signal n (its own statuses are 0 to 2).
  run.signalled = run.status > 128;
  return run;
}

// Why a host's run is wrong, empty when it is right: the clean run's answers,
// or a failure that tells memory ran out, never another story.
std::string judgeHost(const HostRun& run, const HostRun& clean) {
  if (run.signalled) return "ended by a signal (status " + std::to_string(run.status) + "): " + run.said;
  if (run.status == 0) return run.said == clean.said ? "" : "status 0 with other answers:\n" + run.said;
  for (const char* story : {"Catastrophic failure", "Class not registered", "std::bad_alloc", "openPDF=2"})
    if (run.said.find(story) != std::string::npos) return std::string("told as \"") + story + "\": " + run.said;
  if (run.said.find("out of memory") == std::string::npos) return "failure not naming \"out of memory\": " + run.said;
  return "";
}

// Every member of the info object and of its value objects through a host,
// which loads the library (its start-up too) with an allocation failing,
// once or from then on.
TEST_F(FailureSweep, InfoMembersThroughAHost) {
  if (!fs::exists(kHostFaults) || !registrations_) GTEST_SKIP() << "no host built with the hook";
  const std::string words = "Scrutar.Quorel !openPDF " + mt::shellQuote(file("b.pdf")) +
                            " '' ?PageCount ?FontCount ?BookmarkCount ?hasBookmarks ?documentTitle ?PDFVersion"
                            " ?isEncrypted ?PDFPermissions !Pages 1 !Pages 3 !Fonts 1 !Bookmark 1 !closePDF";
  const fs::path counts = *files_ / "host-counts";
  const HostRun clean = runHost("JT_FAULT_COUNTS=" + mt::shellQuote(counts.string()), words);
  ASSERT_EQ(clean.status, 0) << clean.said;
  uint64_t allocations = 0;
  std::ifstream(counts) >> allocations;
  ASSERT_GT(allocations, 0u);
  std::vector<std::string> wrong;
  size_t runs = 0;
  for (const bool fromThen : {false, true})
    for (const uint64_t n : spread(allocations, fromThen ? 10 : 40)) {
      const std::string env = "JT_FAIL_ALLOC=" + std::to_string(n) + (fromThen ? "+" : "");
      ++runs;
      if (const std::string why = judgeHost(runHost(env, words), clean); !why.empty())
        wrong.push_back(env + " of " + std::to_string(allocations) + ": " + why);
    }
  report(wrong, runs);
}

// The allocation numbers around each first use of a thread's state in a
// program's run, from the counts file of its clean run ("allocations reads
// stores" and then each store's mark), and the number of stores.
std::pair<std::vector<uint64_t>, uint64_t> aroundFirstUses(const fs::path& counts) {
  std::ifstream in(counts);
  uint64_t allocations = 0, reads = 0, stores = 0;
  in >> allocations >> reads >> stores;
  std::set<uint64_t> around;
  for (uint64_t i = 0, m = 0; i < stores && in >> m; ++i)
    for (uint64_t n = m > 2 ? m - 2 : 1; n <= m + 2 && n <= allocations; ++n) around.insert(n);
  return {{around.begin(), around.end()}, stores};
}

// The first use of each thread's state in the programs and in a host of each
// object (the objects' libraries included where the build lets the host's
// hook stand in for theirs): every allocation around it failing, and each
// store failing as the C library fails it. A run ends as the clean run did
// or tells memory; nothing aborts.
TEST_F(FailureSweep, FirstUseOfPerThreadStateInThePrograms) {
  const fs::path counts = *files_ / "first-use-counts";
  std::vector<std::string> wrong;
  size_t runs = 0;
  for (const Route& r : routes()) {
    const std::string name = r.name;
    if (name != "merge" && name != "merge-lin-aes256-cos" && name != "split-pages" && name != "list-file") continue;
    SCOPED_TRACE(name);
    Result clean = runProgram(r, "JT_FAULT_COUNTS=" + mt::shellQuote(counts.string()));
    clean.content = contentOf(clean.out);
    ASSERT_EQ(clean.status, 0) << clean.said;
    const auto [around, stores] = aroundFirstUses(counts);
    ASSERT_GT(stores, 0u) << "the program made no state of a thread";
    std::vector<std::string> envs;
    for (const uint64_t n : around) envs.push_back("JT_FAIL_ALLOC=" + std::to_string(n));
    for (uint64_t s = 1; s <= stores; ++s) envs.push_back("JT_FAIL_SLOT=" + std::to_string(s));
    for (const std::string& env : envs) {
      const Result run = runProgram(r, env);
      ++runs;
      if (const std::string why = judge(r, run, clean, true, kOutOfMemory); !why.empty())
        wrong.push_back(name + " " + env + ": " + why);
    }
  }
  if (fs::exists(kHostFaults) && registrations_) {
    const std::string ab = mt::shellQuote(file("a.pdf") + "+" + file("b.pdf"));
    const fs::path parts = *files_ / "host-parts";
    const std::vector<std::string> hostWords = {
        "Scrutar.Quorel !openPDF " + mt::shellQuote(file("b.pdf")) + " '' ?PageCount !Pages 1 !Bookmark 1 !closePDF",
        "Junctor.Quorel !mergePDF " + ab + " " + mt::shellQuote(file("host-merged.pdf")),
        "Partiva.Quorel !splitPDF " + mt::shellQuote(file("b.pdf")) + " " + mt::shellQuote(parts.string() + "/"),
    };
    for (const std::string& words : hostWords) {
      SCOPED_TRACE(words);
      auto fresh = [&] {
        std::error_code ec;
        fs::remove_all(parts, ec);
        fs::create_directories(parts);
      };
      fresh();
      const HostRun clean = runHost("JT_FAULT_COUNTS=" + mt::shellQuote(counts.string()), words);
      ASSERT_EQ(clean.status, 0) << clean.said;
      const auto [around, stores] = aroundFirstUses(counts);
      std::vector<std::string> envs;
      for (const uint64_t n : around) envs.push_back("JT_FAIL_ALLOC=" + std::to_string(n));
      for (uint64_t s = 1; s <= stores; ++s) envs.push_back("JT_FAIL_SLOT=" + std::to_string(s));
      // The merge and split objects answer a failed job with the code of
      // its step (their reason is not the host's to print): such an answer
      // is theirs to give, an end by a signal never.
      const bool stepCodes = words.find("Quorel !openPDF") == std::string::npos;
      for (const std::string& env : envs) {
        fresh();
        ++runs;
        const HostRun run = runHost(env, words);
        std::string why = judgeHost(run, clean);
        if (stepCodes && !run.signalled && run.status == 1 &&
            (run.said.find("PDF=-") != std::string::npos || run.said.find("out of memory") != std::string::npos))
          why.clear();
        if (!why.empty()) wrong.push_back(words.substr(0, words.find(' ')) + " " + env + ": " + why);
      }
    }
    std::error_code ec;
    fs::remove_all(parts, ec);
    fs::remove(file("host-merged.pdf"), ec);
  }
  report(wrong, runs);
}

// The start-up of both programs (their static objects, the set-up before the
// job, the split's option parsing) and of a host loading each automation
// library (the legacy one too), with their allocations failing, once and
// from then on: every one of the first 32 (for a host, once, also every one
// around its library's load), then a spread of 16 over the rest of each
// short run (the jobs themselves are swept above). A run ends as the clean run did, or
// tells "out of memory"; nothing aborts.
TEST_F(FailureSweep, StartUpUnderEveryAllocationFailure) {
  const std::string missing = mt::shellQuote(file("missing.pdf"));
  std::vector<std::pair<std::string, int>> commands = {
      {mt::shellQuote(kJunctorlineFaults), 255},  // the usage screen
      {mt::shellQuote(kPartivalineFaults) + " " + missing + " " + mt::shellQuote(file("parts/")) +
           " -p 1 -aes -u u -title Parts -hidetoolbar -fitwindow -annotations -keepmoddate -b -bn",
       255},
  };
  if (fs::exists(kHostFaults) && registrations_)
    for (const char* progId : {"Junctor.Quorel", "Scrutar.Quorel", "Partiva.Quorel", "Quorel.Junctor"})
      commands.emplace_back(mt::shellQuote(kHostFaults) + " " + progId + " ?version", 1);
  const fs::path counts = *files_ / "start-counts";
  // A host loads the library just after it has read the registrations: how
  // far a host that finds no class gets marks where the loads begin, and
  // every allocation from 32 before it to 64 past it fails in turn, once, so
  // that each library's set-up at load meets a failure at each of its steps.
  uint64_t hostLoad = 0;
  if (fs::exists(kHostFaults) && registrations_) {
    std::string said;
    (void)mt::run("JT_FAULT_COUNTS=" + mt::shellQuote(counts.string()) + " " + mt::shellQuote(kHostFaults) +
                      " No.SuchClass 2>&1",
                  &said);
    std::ifstream(counts) >> hostLoad;
  }
  std::vector<std::string> wrong;
  size_t runs = 0;
  for (const auto& [command, failedStatus] : commands) {
    SCOPED_TRACE(command);
    auto run = [&](const std::string& env) {
      HostRun r;
      r.status = mt::run(env + " timeout -s KILL 60 " + command + " 2>&1", &r.said);
      r.signalled = r.status > 128 && r.status < 247;
      return r;
    };
    const HostRun clean = run("JT_FAULT_COUNTS=" + mt::shellQuote(counts.string()));
    ASSERT_FALSE(clean.signalled) << clean.said;
    uint64_t allocations = 0;
    std::ifstream(counts) >> allocations;
    ASSERT_GT(allocations, 0u);
    std::vector<uint64_t> ns;
    for (uint64_t n = 1; n <= std::min<uint64_t>(allocations, 32); ++n) ns.push_back(n);
    if (allocations > 32)
      for (const uint64_t n : spread(allocations - 32, 16)) ns.push_back(32 + n);
    std::vector<uint64_t> load;
    if (failedStatus == 1 && hostLoad > 0)
      for (uint64_t n = std::max<uint64_t>(33, hostLoad - std::min<uint64_t>(hostLoad, 32));
           n <= std::min<uint64_t>(allocations, hostLoad + 64); ++n)
        load.push_back(n);
    for (const bool fromThen : {false, true})
      for (const uint64_t n : fromThen ? ns : [&] {
             std::vector<uint64_t> all = ns;
             all.insert(all.end(), load.begin(), load.end());
             return all;
           }()) {
        const std::string env = "JT_FAIL_ALLOC=" + std::to_string(n) + (fromThen ? "+" : "");
        const HostRun r = run(env);
        ++runs;
        std::string why;
        if (r.signalled) {
          why = "ended by a signal (status " + std::to_string(r.status) + ")";
        } else if (r.status != clean.status || r.said != clean.said) {
          // A job's own guard ends with the code of its step (a failed
          // creation is E_UNEXPECTED, its reason after it): the reason is what
          // must tell memory.
          if (r.status == 0 || (failedStatus == 1 && r.status != 1) || r.said.find("out of memory") == std::string::npos)
            why = "status " + std::to_string(r.status) + " without telling memory";
          for (const char* story : {"Catastrophic failure", "Class not registered", "std::bad_alloc"})
            if (r.said.find(story) != std::string::npos) why = std::string("told as \"") + story + "\"";
        }
        if (!why.empty()) wrong.push_back(env + " of " + std::to_string(allocations) + ": " + why + ": " + r.said);
      }
  }
  report(wrong, runs);
}

#ifdef JT_JUNCTOR_LIBRARY
// Registering a library whose load runs out of memory, with its allocations
// failing once and from then on: every one of the first 32, then a spread
// over the rest. A run either registers the class (the clean run's file) or
// fails telling memory with the old file as it was (or, when only the check
// after placing it failed, the whole new one); never status 0 with the class
// left out, never a signal.
TEST_F(FailureSweep, RegisteringUnderEveryAllocationFailure) {
  if (!fs::exists(kRegisterFaults)) GTEST_SKIP() << "no registering tool built with the hook";
  mt::TempDir dir;
  const fs::path reg = dir / "junctor.reg";
  const fs::path counts = *files_ / "register-counts";
  const std::string command = "QAUTO_REGISTRATION_DIR=" + mt::shellQuote(dir.path().string()) +
                              " timeout -s KILL 60 " + mt::shellQuote(kRegisterFaults) + " " +
                              mt::shellQuote(JT_JUNCTOR_LIBRARY) + " 2>&1";
  std::string said;
  ASSERT_EQ(mt::run("JT_FAULT_COUNTS=" + mt::shellQuote(counts.string()) + " " + command, &said), 0) << said;
  const std::string registered = slurp(reg);
  ASSERT_NE(registered.find("ProgID=Junctor.Quorel"), std::string::npos) << registered;
  uint64_t allocations = 0;
  std::ifstream(counts) >> allocations;
  ASSERT_GT(allocations, 0u);
  // An earlier registration, told apart from the one a run writes.
  const std::string old = "; an earlier registration\n" + registered;
  std::vector<uint64_t> ns;
  for (uint64_t n = 1; n <= std::min<uint64_t>(allocations, 32); ++n) ns.push_back(n);
  if (allocations > 32)
    for (const uint64_t n : spread(allocations - 32, 24)) ns.push_back(32 + n);
  std::vector<std::string> wrong;
  size_t runs = 0;
  for (const bool fromThen : {false, true})
    for (const uint64_t n : ns) {
      std::ofstream(reg, std::ios::trunc) << old;
      const std::string env = "JT_FAIL_ALLOC=" + std::to_string(n) + (fromThen ? "+" : "");
      const int status = mt::run(env + " " + command, &said);
      ++runs;
      const std::string now = slurp(reg);
      std::string why;
      if (status > 128) why = "ended by a signal";
      else if (status == 0 && now != registered) why = "status 0 without the class registered";
      // A failure after the file was placed (its check) leaves the whole new one.
      else if (status != 0 && now != old && now != registered) why = "failed leaving another file";
      else if (status != 0 && said.find("out of memory") == std::string::npos) why = "failed without telling memory";
      if (!why.empty())
        wrong.push_back(env + " of " + std::to_string(allocations) + ": " + why + " (status " +
                        std::to_string(status) + "): " + said + "\nfile: " + now);
    }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"junctor.reg"});
  report(wrong, runs);
}
#endif

// A read the system fails while libcrypto loads the legacy provider (its
// module a file whose reads fail with EIO) fails an RC4 input's job naming
// the module and the system's reason, never the input; the info object's
// open fails likewise rather than answer 2. An AES input needs no provider.
TEST_F(FailureSweep, LegacyProviderReadFailure) {
  const fs::path modules = *files_ / "modules";
  fs::create_directories(modules);
  // Reading a process's own memory at offset 0 fails with EIO.
  fs::create_symlink("/proc/self/mem", modules / "legacy.so");
  const std::string env = "OPENSSL_MODULES=" + mt::shellQuote(modules.string());
  for (const Route& r : routes()) {
    const std::string name = r.name;
    if (name != "rc4-input" && name != "aes-input") continue;
    SCOPED_TRACE(name);
    Result clean = runProgram(r, "");
    clean.content = contentOf(clean.out);
    ASSERT_EQ(clean.status, 0) << clean.said;
    const Result run = runProgram(r, env);
    if (name == "aes-input") {
      EXPECT_EQ(run.status, 0) << run.said;
      EXPECT_EQ(judge(r, run, clean, false, {}), "");
      continue;
    }
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(judge(r, run, clean, true, {std::strerror(EIO), "legacy.so"}), "");
    for (const char* story : {"invalid PDF document", "is missing"})
      EXPECT_EQ(run.said.find(story), std::string::npos) << run.said;
  }
  if (fs::exists(kHostFaults) && registrations_) {
    const HostRun run = runHost(env, "Scrutar.Quorel !openPDF " + mt::shellQuote(file("rc4.pdf")) + " ''");
    EXPECT_EQ(run.status, 1) << run.said;
    EXPECT_NE(run.said.find(std::strerror(EIO)), std::string::npos) << run.said;
    EXPECT_NE(run.said.find("legacy.so"), std::string::npos) << run.said;
    EXPECT_EQ(run.said.find("openPDF=2"), std::string::npos) << run.said;
  }
}

// The clean-up that runs while a failure unwinds: a folder of unpacked
// members goes whole with every allocation failing.
TEST_F(FailureSweep, DeleteFolderAllocatesNothing) {
  const fs::path folder = *temp_ / "unpacked";
  fs::create_directories(folder / "sub" / "deeper");
  for (const char* name : {"a.pdf", "sub/b.pdf", "sub/deeper/c.pdf"}) std::ofstream(folder / name) << "x";
  const std::string named = folder.string() + "/";
  {
    ft::AllocFailure fail(1, true);
    deleteFolder(named, true);
    EXPECT_FALSE(ft::allocFailureHit());
  }
  EXPECT_FALSE(fs::exists(folder));
}

// A member body is handed to its guard without allocating, and memory that
// runs out when even the error cannot be recorded is told by the status: on a
// thread that has recorded an error before, by the error's text too; on a
// thread that has no room for its error at all, by the status alone.
TEST_F(FailureSweep, MemberGuardAllocatesNothingBeforeItsBody) {
  const qauto::Guid iid = qauto::Guid::fromString("{A1C94E27-5B38-4D6F-8E02-3F7B1C5D9A60}");
  const std::string big(64, 'x');
  auto guarded = [&](bool recordedBefore, bool& told, std::string& description) {
    if (recordedBefore) {
      qauto::setErrorInfo(qauto::ErrorInfo{});
      qauto::clearErrorInfo();
    }
    int a = 0, b = 0;
    qauto::HRESULT hr = qauto::S_OK;
    {
      ft::AllocFailure fail(1, true);
      // Three references: more than a std::function holds in place.
      hr = qauto::guardMember("Scrutar.MediaBox", iid, "IMediaBox",
                              [&big, &a, &b] { a = b = static_cast<int>(std::string(big).size()); });
    }
    qauto::ErrorInfo info;
    told = qauto::takeErrorInfo(info);
    description = info.description;
    return hr;
  };
  for (const bool recordedBefore : {true, false}) {
    SCOPED_TRACE(recordedBefore ? "error recorded before" : "first error of a thread");
    qauto::HRESULT hr = qauto::S_OK;
    bool told = false;
    std::string description;
    std::thread([&] { hr = guarded(recordedBefore, told, description); }).join();
    EXPECT_FALSE(qauto::succeeded(hr));
    EXPECT_EQ(qauto::sysMessage(hr), "out of memory");
    if (recordedBefore) {
      EXPECT_TRUE(told);
    }
    if (told) {
      EXPECT_EQ(description, "out of memory");
    }
  }
}

}  // namespace
