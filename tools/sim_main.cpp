// viscboard-sim: an analyser simulator. It appends finished results in the analyser's fixed
// columns to viscosities.txt in a share folder, for samples of an embedded lab database.
#include <LabDb.h>
#include <ResultColumns.h>
#include <ToolArgs.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A burst above 0 takes precedence over count and intervalMs. A seed of 0 counts as no fixed seed,
// so --seed 0 acts like leaving the option out.
struct Options {
    std::string db;
    std::string share;
    int intervalMs = 1500;
    double rerunShare = 0.25;
    double junkShare = 0.05;
    long burst = 0;
    long count = -1; // lines to write before stopping; -1 runs until killed
    unsigned seed = 0;
};

constexpr const char* kUsage =
    "usage: viscboard-sim --db LABDB --share FOLDER [options]\n"
    "  --interval-ms N   time between two results in ms (default 1500)\n"
    "  --rerun-share F   share of pairs outside the QC limit, 0 to 1 (default 0.25)\n"
    "  --junk-share F    share of header or malformed lines, 0 to 1 (default 0.05)\n"
    "  --count N         stop after N lines\n"
    "  --burst N         write N lines at once and stop\n"
    "  --seed N          random seed (default: from the clock)\n"
    "  --help, --version\n"
    "The share folder is created when it does not exist.\n";

// Rounds before the column layout is applied: a duration of 312.456 becomes "312.46" and a value
// keeps three decimals.
std::string Line(const std::string& lab, int bath, int tube, double duration, double value) {
    char durationText[32], valueText[32];
    std::snprintf(durationText, sizeof durationText, "%.2f", duration);
    std::snprintf(valueText, sizeof valueText, "%.3f", value);
    return importing::FormatResultLine(lab, std::to_string(bath), std::to_string(tube),
                                       durationText, valueText);
}

// Makes lines in pairs: Next() returns the first determination and parks the second in pending_
// for the following call. The list of labs must not be empty, because Next() takes a remainder by
// its size.
class Analyser {
  public:
    Analyser(const Options& o, std::vector<std::string> labs)
        : o_(o), labs_(std::move(labs)), rng_(o.seed ? o.seed : std::random_device{}()) {}

    // The next line: pairs of determinations per sample and test group, now and then junk.
    std::string Next() {
        std::uniform_real_distribution<double> u(0, 1);
        // Junk is drawn only when no second determination is waiting, so it can fall between pairs
        // but never inside one.
        if (pending_.empty()) {
            if (u(rng_) < o_.junkShare)
                return u(rng_) < 0.5 ? "Sample   B T Durat.  Viscosity"
                                     : "########   ? ?  ERROR  *********";
            const std::string& lab = labs_[rng_() % labs_.size()];
            const int bath = 1 + static_cast<int>(rng_() % 3);
            const int tube = 1 + static_cast<int>(rng_() % 4);
            // Bath 2 runs at 100 °C (thin oils), baths 1 and 3 at 40 °C.
            const double base = bath == 2 ? 5.0 + u(rng_) * 10.0 : 20.0 + u(rng_) * 70.0;
            const bool rerun = u(rng_) < o_.rerunShare;
            // The second value is never below the first. With a base of 50, a rerun pair gets 51.0
            // to 53.5, and an agreeing pair 50 to 50.025.
            const double second = base * (rerun ? 1.02 + u(rng_) * 0.05 : 1.0 + u(rng_) * 0.0005);
            const double dur = 200.0 + u(rng_) * 400.0;
            // The duration grows in step with the value, as both runs share one tube: 50 at 300 s
            // and a second value of 51 give 306 s.
            pending_.push_back(Line(lab, bath, tube, dur * second / base, second));
            return Line(lab, bath, tube, dur, base);
        }
        // Copied before pop_back(), which destroys the element that back() refers to.
        std::string line = pending_.back();
        pending_.pop_back();
        return line;
    }

  private:
    Options o_;
    std::vector<std::string> labs_;
    // All draws come from this one generator, so adding, removing or reordering a draw changes the
    // later lines for a given seed.
    std::mt19937 rng_;
    // Holds at most one line, the second half of the current pair.
    std::vector<std::string> pending_;
};

// Whole lines, one open-append-close each, as the analyser writes them.
bool Append(const std::string& path, const std::string& text) {
    // Append mode creates a missing file and keeps earlier results. Binary mode stops Windows from
    // turning "\r\n" into "\r\r\n".
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // too, since buffered data may fail only when flushed here.
    return std::fclose(f) == 0 && ok;
}

Options ReadOptions(int argc, char** argv) {
    using tools::UsageError;
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it. When an option
        // is repeated, the last value wins.
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(a + " needs a value");
            return argv[++i];
        };
        const auto share = [&] {
            const double v = tools::ParseDecimal(next(), a);
            if (v < 0 || v > 1) throw UsageError(a + " must be from 0 to 1");
            return v;
        };
        if (a == "--db")
            o.db = next();
        else if (a == "--share")
            o.share = next();
        else if (a == "--interval-ms")
            o.intervalMs = static_cast<int>(tools::ParseInteger(next(), a, 0, 86400000));
        else if (a == "--rerun-share")
            o.rerunShare = share();
        else if (a == "--junk-share")
            o.junkShare = share();
        else if (a == "--burst")
            o.burst = static_cast<long>(tools::ParseInteger(next(), a, 1, 100000000));
        else if (a == "--count")
            o.count = static_cast<long>(tools::ParseInteger(next(), a, 1, 100000000));
        else if (a == "--seed")
            o.seed = static_cast<unsigned>(tools::ParseInteger(next(), a, 0, 4294967295LL));
        else
            throw UsageError("unknown option " + a);
    }
    // Checked after the loop, so the options may come in any order; an empty value counts as
    // missing.
    if (o.db.empty() || o.share.empty()) throw UsageError("give --db LABDB and --share FOLDER");
    return o;
}

int Simulate(const Options& o) {
    std::vector<std::string> labs;
    for (const auto& [lab, id] : labdb::LabDb(o.db).Samples())
        labs.push_back(lab);
    // Keeps the remainder in Analyser::Next() from dividing by zero.
    if (labs.empty()) throw std::runtime_error("the lab database has no samples");
    std::error_code ec;
    // An existing folder is no error here, so repeated runs append to the same file.
    std::filesystem::create_directories(o.share, ec);
    if (ec)
        throw std::runtime_error("cannot create the share folder " + o.share + ": " + ec.message());
    const std::string path = (std::filesystem::path(o.share) / "viscosities.txt").string();
    Analyser analyser(o, labs);
    if (o.burst > 0) {
        // The burst is built in memory and appended with a single open, so memory use grows with
        // the number of lines.
        std::string text;
        for (long i = 0; i < o.burst; ++i)
            text += analyser.Next() + "\r\n";
        if (!Append(path, text)) throw std::runtime_error("cannot write " + path);
        std::printf("wrote %ld lines to %s\n", o.burst, path.c_str());
        return 0;
    }
    // A negative count never ends the loop; only a failed write or a kill does.
    for (long n = 0; o.count < 0 || n < o.count; ++n) {
        const std::string line = analyser.Next();
        if (!Append(path, line + "\r\n")) throw std::runtime_error("cannot write " + path);
        std::printf("%s\n", line.c_str());
        // Without the flush, output sent to a pipe or file would sit in the buffer and be lost on
        // a kill.
        std::fflush(stdout);
        // The pause also follows the last line, so --count 3 at 1500 ms takes at least 4.5 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(o.intervalMs));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Scanned ahead of ReadOptions so that help and version work without the required --db and
    // --share.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("viscboard-sim %s\n", VISCBOARD_VERSION);
            return 0;
        }
    }
    try {
        return Simulate(ReadOptions(argc, argv));
    } catch (const tools::UsageError& e) {
        std::fprintf(stderr, "viscboard-sim: %s (viscboard-sim --help)\n", e.what());
        return tools::kUsageExit;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "viscboard-sim: %s\n", e.what());
        return 1;
    }
}
