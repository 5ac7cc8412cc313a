// The whole install next to standard tools, in one run, over loopback HTTPS (nginx):
//   install_into_folder (download+hash, unpack, file list)  vs  curl, sha256sum, unzip, sha256sum,
//   without and with the wait until their data is on disk (`sync -f` after each)
//   unpack_archive on 8 workers                             vs  unpack_archive on 1 worker
//   verify_installed_files (check_files' work)              vs  8 parallel `openssl sha256`
//   peak memory of install_game, check_files, found and boot  vs  `unzip -q` of the same archive
// Each figure is the median of --runs runs. Run: build/dev/bench/install_bench --help
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for the POSIX calls, which <csignal> lacks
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
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/runtime.h"
#include "core/service_config.h"
#include "core/sha256.h"
#include "game/file_list.h"
#include "game/finish_install.h"
#include "game/game_fixtures.h"
#include "game/install_fault.h"
#include "game/unpack.h"
#include "pki/certificate_authority.h"
#include "support/test_files.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): <unistd.h> has it only with _GNU_SOURCE

namespace {

namespace fs = std::filesystem;
using ew::test::read_file;
using ew::test::write_file;
using Clock = std::chrono::steady_clock;

struct Options {
  std::uint64_t megabytes = 200;
  int files = 250;
  int folders = 23;
  std::size_t path_bytes = 0;  // paths padded to about this length by deep folders; 0: short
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
    return static_cast<double>(t.tv_sec) + (static_cast<double>(t.tv_usec) / 1e6);
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const auto n = values.size();
  return (n % 2) == 1 ? values[n / 2] : (values[(n / 2) - 1] + values[n / 2]) / 2;
}

// A failure ends the benchmark through main, which stops the server on the way out.
void shell(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status != 0) throw std::runtime_error("failed (" + std::to_string(status) + "): " + command);
}

double timed(const std::string& command) {
  const auto start = Clock::now();
  shell(command);
  return seconds_since(start);
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// "Emberwake_Data/partN", with folders of about 200 characters below it up to the asked length.
fs::path asset_folder(const Options& options, std::size_t i) {
  constexpr std::size_t kNameBytes = 20;
  const std::string part = "part" + std::to_string(i % static_cast<std::size_t>(options.folders));
  fs::path folder = fs::path("Emberwake_Data") / part;
  while (folder.native().size() + kNameBytes < options.path_bytes) {
    const auto room = options.path_bytes - folder.native().size() - kNameBytes;
    folder /= part + std::string(std::clamp<std::size_t>(room, 1, 200), 'd');
  }
  return folder;
}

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
                             : asset_folder(options, i) /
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
  // A failed bind answers port 0, on which the first download fails and is reported.
  static_cast<void>(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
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
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("nginx did not start (apt-get install nginx-light)");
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

// Runs a program to its end under GNU time, with `extra` added to the environment and its output
// in `output`; gives its peak resident memory in MiB, or throws when it fails. (A
// child of this process would count this process's memory in its own peak.)
double peak_mib(const std::vector<std::string>& program, const std::vector<std::string>& extra,
                const fs::path& output) {
  const auto peak_file = fs::path(output).concat(".peak");
  std::vector<std::string> args = {"/usr/bin/time", "-f", "%M", "-o", peak_file.string()};
  args.insert(args.end(), program.begin(), program.end());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::size_t inherited = 0;
  while (environ[inherited] != nullptr) ++inherited;
  std::vector<std::string> variables(extra);
  variables.reserve(extra.size() + inherited);
  variables.insert(variables.end(), environ, environ + inherited);
  std::vector<char*> envp;
  envp.reserve(variables.size() + 1);
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(program[0] + " failed (apt-get install time)");
  return std::stod(read_file(peak_file)) / 1024;  // reported in KiB
}

// The answer line emberwake-invoke printed last.
std::string answer_line(const fs::path& output) {
  const std::string text = read_file(output);
  const auto start = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
  return text.substr(start == std::string::npos ? 0 : start + 1);
}

// One page command run by emberwake-invoke in a fresh process, as the launcher starts: its peak
// memory in MiB. Throws unless the answer begins with `expected`.
double command_peak(const std::string& command, const std::vector<std::string>& environment,
                    const fs::path& output, const std::string& expected) {
  const double peak = peak_mib({EW_INVOKE_PATH, command}, environment, output);
  auto answer = answer_line(output);
  if (!answer.starts_with(expected)) {
    if (answer.ends_with('\n')) answer.pop_back();  // main ends the message with its own
    throw std::runtime_error(command + " answered " + answer);
  }
  return peak;
}

struct Figures {
  std::vector<double> install, download, unpack, list;
  std::vector<double> tools, tools_download, tools_unpack, tools_list;
  std::vector<double> install_on_disk, tools_on_disk;  // the same, until `sync -f` of their file system
  std::vector<double> unpack_many, unpack_one;
  std::vector<double> busy_many;  // processor seconds per second while unpacking on 8 workers
  std::vector<double> granted;    // the same for 8 threads that only spin: what the machine gives
  std::vector<double> check, openssl;
  std::vector<double> install_peak, check_peak, found_peak, boot_peak, unzip_peak;
  std::vector<double> record_mib;
};

// Processor seconds per second that `threads` busy threads get for a while: on a shared machine
// the scheduler's share for this process, the ceiling of any parallel phase measured next to it.
double processors_granted(unsigned threads) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> spinning;
  spinning.reserve(threads);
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
  std::printf("  %-44s %8.2f s  vs %8.2f s   ratio %.2f%s%s\n", what, a, b, a / b, *goal != '\0' ? "  " : "",
              goal);
}

void print_peak(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs) {
  const double a = median(ours);
  const double b = median(theirs);
  std::printf("  %-44s %6.0f MiB vs %6.0f MiB  ratio %.1f\n", what, a, b, a / b);
}

// The options, or the exit status once the usage is printed (asked for or an unknown argument).
std::variant<Options, int> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--megabytes") {
      options.megabytes = std::stoull(value());
    } else if (arg == "--files") {
      options.files = std::stoi(value());
    } else if (arg == "--folders") {
      options.folders = std::max(1, std::stoi(value()));
    } else if (arg == "--path-bytes") {
      options.path_bytes = std::stoul(value());
    } else if (arg == "--many-files") {
      options.megabytes = 10;
      options.files = 100000;
      options.folders = 100;
    } else if (arg == "--long-paths") {
      options.megabytes = 4;
      options.files = 40000;
      options.folders = 100;
      options.path_bytes = 1800;
    } else if (arg == "--runs") {
      options.runs = std::stoi(value());
    } else if (arg == "--work") {
      options.work = value();
    } else {
      std::cout
          << "usage: install_bench [--megabytes N (200)] [--files N (250)] [--folders N (23)]\n"
             "                     [--path-bytes N (short)] [--runs N (3)] [--work DIR]\n"
             "  --many-files: 100,000 small files in 100 folders (--megabytes 10 --files 100000 --folders "
             "100)\n"
             "  --long-paths: 40,000 small files with paths of about 1.8 KB (--megabytes 4 --files 40000\n"
             "                --folders 100 --path-bytes 1800)\n"
             "A large release: --megabytes 900 --files 1000. Needs nginx, curl, zip, unzip, openssl.\n";
      return arg == "--help" ? 0 : 64;
    }
  }
  return options;
}

// The release and its archive are kept for the next run with the same sizes.
void prepare_archive(const Options& options, const fs::path& archive) {
  const auto& work = options.work;
  const std::string stamp = std::to_string(options.megabytes) + " " + std::to_string(options.files) + " " +
                            std::to_string(options.folders) + " " + std::to_string(options.path_bytes);
  if (read_file(work / "stamp") == stamp && fs::exists(archive)) return;
  fs::remove_all(work);
  make_release(options, work / "release" / "Emberwake");
  fs::create_directories(archive.parent_path());
  const auto start = Clock::now();
  shell("cd " + quoted(work / "release") + " && zip -q -r " + quoted(archive) + " Emberwake");
  std::cout << "zipped in " << seconds_since(start) << " s\n";
  fs::remove_all(work / "release");
  write_file(work / "stamp", stamp);
}

// What every measured round works on.
struct Bench {
  fs::path work;
  fs::path archive;
  std::uint64_t size = 0;
  ew::ServiceConfig service;
  ew::PlatformBuild build;
  std::vector<std::string> environment;  // for emberwake-invoke
  fs::path launcher;                     // emberwake-invoke's home and install folder
  fs::path dir;                          // the launcher's install
  fs::path tools;                        // the install with standard tools
  fs::path stage;                        // unpacking alone
};

// The certificates and the signed manifest for the archive served on 127.0.0.1:port.
Bench serve_release(const Options& options, const fs::path& archive, const std::string& sha256, int port) {
  const auto& work = options.work;
  Bench bench{.work = work,
              .archive = archive,
              .size = fs::file_size(archive),
              .service = ew::compiled_service_config(),
              .build = {},
              .environment = {},
              .launcher = work / "launcher",
              .dir = work / "install" / "Emberwake",
              .tools = work / "tools",
              .stage = work / "stage"};
  auto& service = bench.service;
  // The development CA, which emberwake-invoke trusts as the development build does.
  const auto ca =
      ew::pki::CertificateAuthority::from_pem(read_file(fs::path(EW_FIXTURES_DIR) / "dev-ca.pem"),
                                              read_file(fs::path(EW_FIXTURES_DIR) / "dev-ca.key"));
  const auto certificate = ca.issue({service.download_host});
  write_file(work / "ca.pem", ca.cert_pem());
  write_file(work / "server.pem", certificate.cert_pem);
  write_file(work / "server.key", certificate.key_pem);
  service.roots_pem = ca.cert_pem();
  service.connect_to = service.download_host + ":443:127.0.0.1:" + std::to_string(port);
  const std::string url = "https://" + service.download_host + "/builds/game.zip";
  bench.build = ew::PlatformBuild{url, sha256, bench.size};
  const nlohmann::json windows = {{"url", url}, {"size", bench.size}, {"sha256", sha256}};
  write_file(work / "www" / "latest.json", ew::test::signed_manifest(nlohmann::json{
                                               {"channel", "playtest"},
                                               {"build", 1},
                                               {"version", "1.1"},
                                               {"notes", "notes"},
                                               {"platforms",
                                                {{"windows", windows}}}}.dump()));
  bench.environment = {"EW_LAUNCHER_HOME=" + (bench.launcher / "home").string(), "EW_CHANNEL=playtest",
                       "EW_DEV_CONNECT_TO=" + service.connect_to};
  return bench;
}

// The launcher's install, with the phases taken from its own progress reports: the file list it
// recorded, or nothing when it failed (reported).
std::optional<std::vector<ew::FileEntry>> measure_install(const Bench& bench, ew::Runtime& runtime,
                                                          Figures& figures) {
  // Every timed part starts with no dirty pages left by the one before.
  fs::remove_all(bench.work / "install");
  ::sync();
  Clock::time_point downloaded;
  Clock::time_point checking;
  // The install's record goes to the bench's launcher home, as the launcher's run's does.
  ::setenv("EW_LAUNCHER_HOME", (bench.launcher / "home").c_str(), 1);
  ew::AppState app{ew::Config{}};
  const auto start = Clock::now();
  auto installed = ew::install_and_record(bench.service, runtime, app, bench.build, bench.dir,
                                          {.build = 1, .channel = "latest"},
                                          [&](ew::ProgressPhase phase, std::uint64_t got, auto) {
                                            if (phase == ew::ProgressPhase::download && got == bench.size)
                                              downloaded = Clock::now();
                                            if (phase == ew::ProgressPhase::check) checking = Clock::now();
                                          });
  // The file list, the swap and the record end the install, with the staging folder's removal.
  const auto end = Clock::now();
  if (!installed) {
    std::cerr << "install_bench: install failed: " << ew::install_fault_text(installed.error()) << "\n";
    return std::nullopt;
  }
  shell("sync -f " + quoted(bench.dir));
  const auto on_disk = Clock::now();
  const auto span = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
  figures.install.push_back(span(start, end));
  figures.install_on_disk.push_back(span(start, on_disk));
  figures.download.push_back(span(start, downloaded));
  figures.unpack.push_back(span(downloaded, checking));
  figures.list.push_back(span(checking, end));
  return app.lock()->files.entries();
}

// The same by hand with standard tools.
void measure_tools(const Bench& bench, Figures& figures) {
  const auto& tools = bench.tools;
  fs::remove_all(tools);
  fs::create_directories(tools);
  ::sync();
  const auto file = tools / "game.zip";
  const double download =
      timed("curl -sS --fail --cacert " + quoted(bench.work / "ca.pem") + " --connect-to " +
            bench.service.connect_to + " -o " + quoted(file) + " " + bench.build.url) +
      timed("sha256sum " + quoted(file) + " >/dev/null");
  ::sync();
  const double unzip = timed("unzip -q " + quoted(file) + " -d " + quoted(tools / "out"));
  const double list =
      timed("find " + quoted(tools / "out") + " -type f -print0 | xargs -0 sha256sum >/dev/null");
  const double sync = timed("sync -f " + quoted(tools));
  figures.tools.push_back(download + unzip + list);
  figures.tools_on_disk.push_back(download + unzip + list + sync);
  figures.tools_download.push_back(download);
  figures.tools_unpack.push_back(unzip);
  figures.tools_list.push_back(list);
}

// Unpacking alone, on every core and on one; false when it failed.
bool measure_unpack(const Bench& bench, ew::Runtime& runtime, Figures& figures) {
  const auto ignore = [](ew::ProgressPhase, std::uint64_t, std::uint64_t) {};
  for (const auto workers : {std::size_t{8}, std::size_t{1}}) {
    fs::remove_all(bench.stage);
    ::sync();
    const auto from = Clock::now();
    const double used = processor_seconds();
    if (!ew::unpack_archive(runtime, bench.archive, bench.stage, bench.size, ignore, workers)) return false;
    const double wall = seconds_since(from);
    (workers == 1 ? figures.unpack_one : figures.unpack_many).push_back(wall);
    if (workers != 1) figures.busy_many.push_back((processor_seconds() - used) / wall);
  }
  fs::remove_all(bench.stage);
  return true;
}

// check_files' work against eight openssl processes sharing the files.
void measure_check(const Bench& bench, ew::Runtime& runtime, const std::vector<ew::FileEntry>& files,
                   Figures& figures) {
  ::sync();
  const auto from = Clock::now();
  const auto bad = ew::verify_installed_files(runtime, bench.dir, files);
  figures.check.push_back(seconds_since(from));
  if (!bad.empty()) std::cerr << "install_bench: " << bad.size() << " files differ\n";
  const auto per_process = (files.size() + 7) / 8;
  figures.openssl.push_back(timed("cd " + quoted(bench.dir) +
                                  " && find . -type f -print0 | xargs -0 -P 8 -n " +
                                  std::to_string(per_process) + " openssl sha256 >/dev/null"));
}

// Peak memory: the launcher's commands, each in a process of its own as the launcher starts, on the
// record of the install, and unzip on the same archive.
void measure_peaks(const Bench& bench, Figures& figures) {
  const auto& launcher = bench.launcher;
  const auto& environment = bench.environment;
  fs::remove_all(launcher);
  write_file(launcher / "home" / "launcher.json",
             nlohmann::json{{"install_dir", (launcher / "Emberwake").string()}}.dump());
  const auto output = bench.work / "invoke.out";
  figures.install_peak.push_back(command_peak("install_game", environment, output, "resolve"));
  figures.record_mib.push_back(static_cast<double>(fs::file_size(launcher / "home" / "launcher.json")) /
                               (1 << 20));
  figures.boot_peak.push_back(command_peak("boot", environment, output, "resolve"));
  figures.check_peak.push_back(
      command_peak("check_files", environment, output, R"(resolve {"bad":0,"known":true})"));
  figures.found_peak.push_back(command_peak("found", environment, output, "resolve"));
  fs::remove_all(launcher);
  fs::remove_all(bench.tools / "out");
  figures.unzip_peak.push_back(
      peak_mib({"unzip", "-q", bench.archive.string(), "-d", (bench.tools / "out").string()}, {}, output));
  fs::remove_all(bench.tools);
}

// One run of every measure; false when the launcher's install or unpack failed.
bool measure_round(const Bench& bench, ew::Runtime& runtime, Figures& figures) {
  const auto files = measure_install(bench, runtime, figures);
  if (!files) return false;
  measure_tools(bench, figures);
  if (!measure_unpack(bench, runtime, figures)) return false;
  measure_check(bench, runtime, *files, figures);
  measure_peaks(bench, figures);
  // Measured last: a burst of spinning leaves the scheduler holding this process back a while.
  figures.granted.push_back(processors_granted(8));
  return true;
}

void print_figures(const Figures& figures, int runs) {
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  std::printf("medians of %d runs (%u processors):\n", runs, cores);
  print("install vs curl+sha256sum+unzip+sha256sum", figures.install, figures.tools, "");
  print("  until on disk (each ends in sync -f)", figures.install_on_disk, figures.tools_on_disk,
        "(goal <= 0.2)");
  print("  download+hash vs curl+sha256sum", figures.download, figures.tools_download, "");
  print("  unpack vs unzip", figures.unpack, figures.tools_unpack, "");
  print("  file list and swap vs sha256sum of every file", figures.list, figures.tools_list, "");
  print("unpack on 8 workers vs on 1 worker", figures.unpack_many, figures.unpack_one, "(goal <= 0.3)");
  std::printf(
      "  (unpacking on 8 workers kept %.1f processors busy; 8 spinning threads got %.1f; load average "
      "%.1f at the end)\n",
      median(figures.busy_many), median(figures.granted), load());
  print("check_files vs 8 parallel openssl sha256", figures.check, figures.openssl, "(goal <= 1.1)");
  std::printf("peak memory, each command in a process of its own (record %.1f MiB):\n",
              median(figures.record_mib));
  print_peak("install_game vs unzip -q", figures.install_peak, figures.unzip_peak);
  print_peak("boot on the record vs unzip -q", figures.boot_peak, figures.unzip_peak);
  print_peak("check_files on the record vs unzip -q", figures.check_peak, figures.unzip_peak);
  print_peak("found on the record vs unzip -q", figures.found_peak, figures.unzip_peak);
}

int run_benchmark(const Options& options) {
  const auto archive = options.work / "www" / "builds" / "game.zip";
  prepare_archive(options, archive);
  const auto sha256 = ew::sha256_file(archive);
  if (!sha256) return 1;
  const int port = free_port();
  const auto bench = serve_release(options, archive, *sha256, port);
  const Nginx nginx(options.work, port);
  std::cout << "archive: " << (bench.size >> 20) << " MiB served by nginx on 127.0.0.1:" << port << "\n";

  ew::Runtime runtime;
  Figures figures;
  for (int run = 0; run < options.runs; ++run) {
    if (!measure_round(bench, runtime, figures)) return 1;
    std::cout << "run " << (run + 1) << " of " << options.runs << " done\n" << std::flush;
  }
  print_figures(figures, options.runs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto parsed = parse_options(argc, argv);
    if (const auto* status = std::get_if<int>(&parsed)) return *status;
    return run_benchmark(std::get<Options>(parsed));
  } catch (const std::exception& error) {
    std::cerr << "install_bench: " << error.what() << "\n";
    return 1;
  }
}
