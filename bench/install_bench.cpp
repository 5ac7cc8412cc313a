// The whole install next to standard tools, in one run, over loopback HTTPS (nginx):
//   install_into_folder (download+hash, unpack, file list)  vs  curl, sha256sum, unzip, sha256sum
//   unpack_archive on 8 workers                             vs  unpack_archive on 1 worker
//   verify_installed_files (check_files' work)              vs  8 parallel `openssl sha256`
// Each figure is the median of --runs runs. Run: build/dev/bench/install_bench --help
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.h"
#include "core/service_config.h"
#include "core/sha256.h"
#include "game/file_list.h"
#include "game/install_fault.h"
#include "game/install_pipeline.h"
#include "game/unpack.h"
#include "pki/certificate_authority.h"
#include "support/test_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ew::test::read_file;
using ew::test::write_file;
using Clock = std::chrono::steady_clock;

struct Options {
  std::uint64_t megabytes = 200;
  int files = 250;
  int runs = 3;
  fs::path work = fs::temp_directory_path() / "emberwake-install-bench";
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double processor_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status != 0) std::cerr << "install_bench: failed (" << status << "): " << command << "\n";
  return status;
}

double timed(const std::string& command) {
  const auto start = Clock::now();
  if (shell(command) != 0) std::exit(1);
  return seconds_since(start);
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A release like a game's: files of mixed sizes, 40 % of the bytes random, 60 % text-like.
void make_release(const Options& options, const fs::path& root) {
  std::mt19937_64 random(42);
  const std::uint64_t total = options.megabytes << 20;
  // Sizes from a heavy-tailed spread, scaled to the total.
  std::vector<double> weights(static_cast<std::size_t>(options.files));
  std::lognormal_distribution<double> spread(0.0, 1.6);
  for (auto& weight : weights) weight = spread(random);
  double sum = 0;
  for (const auto weight : weights) sum += weight;
  static const char* const words[] = {"ember",   "lantern", "camp",   "frost",    "ash",
                                      "hunt",    "map",     "yield",  "{\"id\":", "0.125,",
                                      "</node>", "return",  "vertex", "  ",       "\n"};
  std::uint64_t random_bytes = 0;
  std::uint64_t written = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const auto size = static_cast<std::size_t>(static_cast<double>(total) * weights[i] / sum);
    const bool incompressible = static_cast<double>(random_bytes) < 0.4 * static_cast<double>(written + size);
    std::string bytes;
    bytes.reserve(size);
    if (incompressible) {
      while (bytes.size() < size) {
        const auto value = random();
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
      }
      random_bytes += size;
    } else {
      while (bytes.size() < size) bytes += words[random() % std::size(words)];
    }
    bytes.resize(size);
    written += size;
    const auto name = i == 0 ? fs::path("Emberwake.exe")
                             : fs::path("Emberwake_Data") / ("part" + std::to_string(i % 23)) /
                                   ("asset" + std::to_string(i) + (incompressible ? ".bin" : ".txt"));
    write_file(root / name, bytes);
  }
  std::cout << "release: " << weights.size() << " files, " << (written >> 20) << " MiB, "
            << (100 * random_bytes / std::max<std::uint64_t>(written, 1)) << " % incompressible\n";
}

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// nginx serving `www` on 127.0.0.1:port with a certificate for the download host.
class Nginx {
 public:
  Nginx(const fs::path& work, int port) {
    const auto conf = work / "nginx.conf";
    const auto www = work / "www";
    std::ofstream(conf) << "worker_processes 2;\npid " << (work / "nginx.pid").string() << ";\nerror_log "
                        << (work / "nginx.log").string()
                        << " warn;\nevents {}\nhttp {\n  access_log off;\n  sendfile on;\n"
                        << "  client_body_temp_path " << work.string() << "/tmp;\n"
                        << "  proxy_temp_path " << work.string() << "/tmp;\n"
                        << "  fastcgi_temp_path " << work.string() << "/tmp;\n"
                        << "  uwsgi_temp_path " << work.string() << "/tmp;\n"
                        << "  scgi_temp_path " << work.string() << "/tmp;\n"
                        << "  server {\n    listen 127.0.0.1:" << port << " ssl;\n"
                        << "    ssl_certificate " << (work / "server.pem").string() << ";\n"
                        << "    ssl_certificate_key " << (work / "server.key").string() << ";\n"
                        << "    root " << www.string() << ";\n  }\n}\n";
    fs::create_directories(work / "tmp");
    const std::string program = "nginx";
    std::vector<std::string> args = {program, "-p", work.string(), "-c", conf.string(), "-g", "daemon off;"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      std::cerr << "install_bench: nginx did not start (apt-get install nginx-light)\n";
      std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ~Nginx() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

 private:
  pid_t pid_ = -1;
};

struct Figures {
  std::vector<double> install, download, unpack, list;
  std::vector<double> tools, tools_download, tools_unpack, tools_list;
  std::vector<double> unpack_many, unpack_one;
  std::vector<double> busy_many;  // processor seconds per second while unpacking on 8 workers
  std::vector<double> granted;    // the same for 8 threads that only spin: what the machine gives
  std::vector<double> check, openssl;
};

// Processor seconds per second that `threads` busy threads get for a while: on a shared machine
// the scheduler's share for this process, the ceiling of any parallel phase measured next to it.
double processors_granted(unsigned threads) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> spinning;
  const auto from = Clock::now();
  const double used = processor_seconds();
  for (unsigned i = 0; i < threads; ++i) {
    spinning.emplace_back([&stop] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stop = true;
  for (auto& thread : spinning) thread.join();
  return (processor_seconds() - used) / seconds_since(from);
}

double load() {
  double one_minute = 0;
  return ::getloadavg(&one_minute, 1) == 1 ? one_minute : 0;
}

void print(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs,
           const char* goal) {
  const double a = median(ours);
  const double b = median(theirs);
  std::printf("  %-44s %8.2f s  vs %8.2f s   ratio %.2f%s%s\n", what, a, b, a / b, *goal ? "  " : "", goal);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--megabytes") {
      options.megabytes = std::stoull(value());
    } else if (arg == "--files") {
      options.files = std::stoi(value());
    } else if (arg == "--runs") {
      options.runs = std::stoi(value());
    } else if (arg == "--work") {
      options.work = value();
    } else {
      std::cout
          << "usage: install_bench [--megabytes N (200)] [--files N (250)] [--runs N (3)] [--work DIR]\n"
             "The issue's release: --megabytes 900 --files 1000. Needs nginx, curl, zip, unzip, openssl.\n";
      return arg == "--help" ? 0 : 64;
    }
  }
  const auto& work = options.work;
  const auto www = work / "www";
  const auto archive = www / "builds" / "game.zip";

  // The release and its archive are kept for the next run with the same sizes.
  const std::string stamp = std::to_string(options.megabytes) + " " + std::to_string(options.files);
  if (read_file(work / "stamp") != stamp || !fs::exists(archive)) {
    fs::remove_all(work);
    make_release(options, work / "release" / "Emberwake");
    fs::create_directories(archive.parent_path());
    const auto start = Clock::now();
    if (shell("cd " + quoted(work / "release") + " && zip -q -r " + quoted(archive) + " Emberwake") != 0)
      return 1;
    std::cout << "zipped in " << seconds_since(start) << " s\n";
    fs::remove_all(work / "release");
    write_file(work / "stamp", stamp);
  }
  const auto size = fs::file_size(archive);
  const auto sha256 = ew::sha256_file(archive);
  if (!sha256) return 1;

  ew::ServiceConfig service = ew::compiled_service_config();
  const ew::pki::CertificateAuthority ca;
  const auto certificate = ca.issue({service.download_host});
  write_file(work / "ca.pem", ca.cert_pem());
  write_file(work / "server.pem", certificate.cert_pem);
  write_file(work / "server.key", certificate.key_pem);
  const int port = free_port();
  const Nginx nginx(work, port);
  service.roots_pem = ca.cert_pem();
  service.connect_to = service.download_host + ":443:127.0.0.1:" + std::to_string(port);
  const std::string url = "https://" + service.download_host + "/builds/game.zip";
  const ew::PlatformBuild build{url, *sha256, size};
  std::cout << "archive: " << (size >> 20) << " MiB served by nginx on 127.0.0.1:" << port << "\n";

  ew::Runtime runtime;
  Figures figures;
  const auto dir = work / "install" / "Emberwake";
  const auto tools = work / "tools";
  const auto stage = work / "stage";
  const auto ignore = [](ew::ProgressPhase, std::uint64_t, std::uint64_t) {};
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  for (int run = 0; run < options.runs; ++run) {
    // The launcher's install, with the phases taken from its own progress reports. Every timed
    // part starts with no dirty pages left by the one before.
    fs::remove_all(work / "install");
    ::sync();
    Clock::time_point downloaded;
    Clock::time_point checking;
    Clock::time_point listed;  // and swapped: the record follows the swap at once
    std::vector<ew::FileEntry> files;
    const auto start = Clock::now();
    auto installed = ew::install_into_folder(
        service, runtime, build, dir,
        [&](ew::ProgressPhase phase, std::uint64_t got, auto) {
          if (phase == ew::ProgressPhase::download && got == size) downloaded = Clock::now();
          if (phase == ew::ProgressPhase::check) checking = Clock::now();
        },
        [&](std::vector<ew::FileEntry> listed_files) {
          listed = Clock::now();
          files = std::move(listed_files);
        });
    const auto end = Clock::now();
    if (!installed) {
      std::cerr << "install_bench: install failed: " << ew::install_fault_text(installed.error()) << "\n";
      return 1;
    }
    const auto span = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    figures.install.push_back(span(start, end));
    figures.download.push_back(span(start, downloaded));
    figures.unpack.push_back(span(downloaded, checking));
    figures.list.push_back(span(checking, listed));

    // The same by hand with standard tools.
    fs::remove_all(tools);
    fs::create_directories(tools);
    ::sync();
    const auto file = tools / "game.zip";
    const double download = timed("curl -sS --fail --cacert " + quoted(work / "ca.pem") + " --connect-to " +
                                  service.connect_to + " -o " + quoted(file) + " " + url) +
                            timed("sha256sum " + quoted(file) + " >/dev/null");
    ::sync();
    const double unzip = timed("unzip -q " + quoted(file) + " -d " + quoted(tools / "out"));
    const double list =
        timed("find " + quoted(tools / "out") + " -type f -print0 | xargs -0 sha256sum >/dev/null");
    figures.tools.push_back(download + unzip + list);
    figures.tools_download.push_back(download);
    figures.tools_unpack.push_back(unzip);
    figures.tools_list.push_back(list);

    // Unpacking alone, on every core and on one.
    for (const auto workers : {std::size_t{8}, std::size_t{1}}) {
      fs::remove_all(stage);
      ::sync();
      const auto from = Clock::now();
      const double used = processor_seconds();
      if (!ew::unpack_archive(runtime, archive, stage, size, ignore, workers)) return 1;
      const double wall = seconds_since(from);
      (workers == 1 ? figures.unpack_one : figures.unpack_many).push_back(wall);
      if (workers != 1) figures.busy_many.push_back((processor_seconds() - used) / wall);
    }
    fs::remove_all(stage);

    // check_files' work against eight openssl processes sharing the files.
    ::sync();
    const auto from = Clock::now();
    const auto bad = ew::verify_installed_files(runtime, dir, files);
    figures.check.push_back(seconds_since(from));
    if (!bad.empty()) std::cerr << "install_bench: " << bad.size() << " files differ\n";
    const auto per_process = (files.size() + 7) / 8;
    figures.openssl.push_back(timed("cd " + quoted(dir) + " && find . -type f -print0 | xargs -0 -P 8 -n " +
                                    std::to_string(per_process) + " openssl sha256 >/dev/null"));
    // Measured last: a burst of spinning leaves the scheduler holding this process back a while.
    figures.granted.push_back(processors_granted(8));
    std::cout << "run " << (run + 1) << " of " << options.runs << " done\n" << std::flush;
  }

  std::printf("medians of %d runs (%u processors):\n", options.runs, cores);
  print("install vs curl+sha256sum+unzip+sha256sum", figures.install, figures.tools, "(goal <= 0.2)");
  print("  download+hash vs curl+sha256sum", figures.download, figures.tools_download, "");
  print("  unpack vs unzip", figures.unpack, figures.tools_unpack, "");
  print("  file list and swap vs sha256sum of every file", figures.list, figures.tools_list, "");
  print("unpack on 8 workers vs on 1 worker", figures.unpack_many, figures.unpack_one, "(goal <= 0.3)");
  std::printf(
      "  (unpacking on 8 workers kept %.1f processors busy; 8 spinning threads got %.1f; load average "
      "%.1f at the end)\n",
      median(figures.busy_many), median(figures.granted), load());
  print("check_files vs 8 parallel openssl sha256", figures.check, figures.openssl, "(goal <= 1.1)");
  return 0;
}
