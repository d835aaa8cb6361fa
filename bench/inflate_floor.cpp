// The physical floor of copying one PDF: reading the file once and inflating
// its object streams, which a merge cannot avoid. Prints the time of each
// part in milliseconds (best of the given number of rounds) so that a
// merge's time can be compared with it.
//   inflate_floor file.pdf [rounds]
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

bool readAll(const char* path, std::string& data) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  data.clear();
  char buf[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    data.append(buf, static_cast<size_t>(got));
  }
  ::close(fd);
  return true;
}

// Inflates the stream data that starts at `from` until zlib reports its end;
// gives the number of bytes produced (0 when the data does not inflate).
size_t inflateAt(std::string_view file, size_t from, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + from));
  z.avail_in = static_cast<uInt>(std::min<size_t>(file.size() - from, 1u << 30));
  size_t total = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (out.size() < total + 65536) out.resize(total + 65536);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + total);
    z.avail_out = 65536;
    rc = inflate(&z, Z_NO_FLUSH);
    total += 65536 - z.avail_out;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? total : 0;
}

struct Inflated {
  size_t streams = 0;
  size_t bytes = 0;
};

// Every stream whose dictionary says /Type /ObjStm (the dictionary is the
// text between the object's "obj" and its "stream" keyword).
Inflated inflateObjectStreams(std::string_view file) {
  Inflated r;
  std::string out;
  size_t pos = 0;
  while ((pos = file.find("/ObjStm", pos)) != std::string_view::npos) {
    const size_t kw = file.find("stream", pos);
    if (kw == std::string_view::npos) break;
    const size_t objEnd = file.find("endobj", pos);
    pos += 7;
    if (objEnd != std::string_view::npos && objEnd < kw) continue;  // not a stream's dictionary
    size_t data = kw + 6;
    if (data < file.size() && file[data] == '\r') ++data;
    if (data < file.size() && file[data] == '\n') ++data;
    if (data >= file.size()) break;
    const size_t n = inflateAt(file, data, out);
    if (n > 0) {
      ++r.streams;
      r.bytes += n;
    }
    pos = data;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s file.pdf [rounds]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  double bestRead = 1e18, bestInflate = 1e18;
  Inflated inflated;
  std::string data;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (!readAll(argv[1], data)) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
    bestRead = std::min(bestRead, msSince(t0));
    t0 = std::chrono::steady_clock::now();
    inflated = inflateObjectStreams(data);
    bestInflate = std::min(bestInflate, msSince(t0));
  }
  std::printf("read_ms %.2f inflate_ms %.2f floor_ms %.2f file_bytes %zu object_streams %zu inflated_bytes %zu\n",
              bestRead, bestInflate, bestRead + bestInflate, data.size(), inflated.streams, inflated.bytes);
  return 0;
}
