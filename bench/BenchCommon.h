#pragma once

// How every benchmark measures: rounds of the subject and its reference taken in turn (the
// machine's drift falls on both alike), medians compared, wall and CPU time side by side, on
// a quiet machine and again beside a competing load of two busy threads in another process.
#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// CPU time of this process (all its threads), in microseconds.
inline double CpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

inline long RssKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = 0;
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
    if (f) std::fclose(f);
    return kb;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Wall and CPU time per operation of one round.
struct Sample {
    double wall = 0;
    double cpu = 0;
};

// A round that measures only part of what it does (its setup excluded) says so here, and
// that figure is taken instead of the round's whole time.
inline std::optional<Sample>& Overridden() {
    static std::optional<Sample> sample;
    return sample;
}
inline void OverrideSample(Sample s) {
    Overridden() = s;
}

// Runs f(n), which does n operations, and returns the time per operation.
inline Sample PerOperation(int n, const std::function<void(int)>& f) {
    const double cpu0 = CpuMicros();
    const auto t0 = Clock::now();
    f(n);
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    const Sample whole{wall / n, (CpuMicros() - cpu0) / n};
    return std::exchange(Overridden(), std::nullopt).value_or(whole);
}

// Two busy threads in a child process, on the same cores as the benchmark, for as long as the
// object lives: the lab's PC has other work. Their CPU time is not this process's.
class CompetingLoad {
  public:
    CompetingLoad() {
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            std::thread other([] { Spin(); });
            Spin();
        }
    }
    ~CompetingLoad() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    CompetingLoad(const CompetingLoad&) = delete;
    CompetingLoad& operator=(const CompetingLoad&) = delete;

  private:
    [[noreturn]] static void Spin() {
        volatile unsigned long x = 0;
        for (;;)
            x = x + 1;
    }
    pid_t pid_ = -1;
};

// The subject against its reference: `rounds` rounds of each, taken in turn; prints the
// medians, their ratios against the goals (none when 0), and CPU beside wall. Returns the
// wall ratio.
inline double Compare(const char* what, const char* subjectName, const char* referenceName,
                      int rounds, int n, const std::function<void(int)>& subject,
                      const std::function<void(int)>& reference, double goal, double cpuGoal = 0) {
    std::vector<double> sw, sc, rw, rc;
    // For a profiler: VISC_BENCH_ONLY=subject or =reference runs that side alone.
    const QByteArray only = qgetenv("VISC_BENCH_ONLY");
    for (int r = 0; r < rounds; ++r) {
        // Alternating which goes first, so that neither always follows the other.
        for (int k = 0; k < 2; ++k) {
            const bool isSubject = (k == 0) == (r % 2 == 0);
            if (!only.isEmpty() && only != (isSubject ? "subject" : "reference")) continue;
            if (isSubject) {
                const Sample s = PerOperation(n, subject);
                sw.push_back(s.wall);
                sc.push_back(s.cpu);
            } else {
                const Sample s = PerOperation(n, reference);
                rw.push_back(s.wall);
                rc.push_back(s.cpu);
            }
        }
    }
    if (sw.empty() || rw.empty()) {
        std::printf("%s\n  %-34s wall %9.2f us  cpu %9.2f us (one side only)\n", what,
                    sw.empty() ? referenceName : subjectName, Median(sw.empty() ? rw : sw),
                    Median(sw.empty() ? rc : sc));
        return 0;
    }
    const double ratio = Median(sw) / Median(rw);
    const double cpuRatio = Median(sc) / Median(rc);
    char verdict[128] = "no goal";
    if (goal > 0 && cpuGoal > 0)
        std::snprintf(verdict, sizeof verdict,
                      "goal: wall at most %.2f x, cpu at most %.2f x -> %s", goal, cpuGoal,
                      ratio <= goal && cpuRatio <= cpuGoal ? "met" : "NOT met");
    else if (goal > 0)
        std::snprintf(verdict, sizeof verdict, "goal: wall at most %.2f x -> %s", goal,
                      ratio <= goal ? "met" : "NOT met");
    std::printf("%s\n  %-34s wall %9.2f us  cpu %9.2f us\n  %-34s wall %9.2f us  cpu %9.2f us\n"
                "  ratio (median of %d interleaved rounds of %d): wall %.2f x, cpu %.2f x; %s\n",
                what, subjectName, Median(sw), Median(sc), referenceName, Median(rw), Median(rc),
                rounds, n, ratio, cpuRatio, verdict);
    std::fflush(stdout);
    return ratio;
}

} // namespace bench
