// viscboard-labdb: creates and fills the embedded lab database, and lists what it recorded.
#include <LabDb.h>
#include <ToolArgs.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Printed by --help alone; a usage error names the problem and points here instead.
constexpr const char* kUsage =
    "usage: viscboard-labdb --db PATH COMMAND [ARGS]\n"
    "  create                              a new, empty lab database\n"
    "  add-operator EMPNUM FULL FIRST LAST an operator (employee number 1 to 32767); the\n"
    "                                      password is asked for on a terminal, else read\n"
    "                                      from standard input\n"
    "  add-sample LABNUMBER LABID          a sample: 8-character lab number, id\n"
    "  cancel-sample LABNUMBER             its imports are then answered with no rows\n"
    "  restore-sample LABNUMBER            takes results again\n"
    "  set-limit KV40|KV100 PERCENT        QC limit between two determinations (above 0)\n"
    "  seed-demo [--samples N]             creates the database if needed, adds the\n"
    "                                      demo operator (password as for add-operator)\n"
    "                                      and N samples (default 40)\n"
    "  samples                             lists the samples as CSV\n"
    "  list                                lists the determinations as CSV\n"
    "options: --help, --version\n";

// Quotes a field only if it holds a comma, a quote or a line feed, and doubles the quotes inside:
// a"b becomes "a""b", while 45.6 stays as it is.
std::string Csv(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Carries out one command. A wrong argument leaves as UsageError and a failure of the work as
// another exception; main turns the two into different exit codes. Each branch opens the database
// for itself and lets it go at the end of the statement.
void Run(const std::string& path, const std::string& cmd, const std::vector<std::string>& rest) {
    using tools::UsageError;
    // Each branch calls this before it indexes rest, as rest[0] on a missing argument would be
    // undefined behaviour. For add-sample with one argument it says "add-sample takes 2 arguments,
    // not 1".
    const auto count = [&](std::size_t n) {
        if (rest.size() != n)
            throw UsageError(cmd + " takes " + std::to_string(n) + " argument" +
                             (n == 1 ? "" : "s") + ", not " + std::to_string(rest.size()));
    };
    if (cmd == "create") {
        count(0);
        labdb::LabDb::Create(path);
    } else if (cmd == "seed-demo") {
        long long samples = 40;
        // Any other shape falls to count(0), which accepts only a bare seed-demo. With --samples
        // and no number, rest has one entry and the message is "seed-demo takes 0 arguments, not
        // 1".
        if (rest.size() == 2 && rest[0] == "--samples")
            samples = tools::ParseInteger(rest[1], "--samples", 1, 100000);
        else
            count(0);
        // Asked for before the database is touched, so an empty or mistyped password leaves no new
        // file behind.
        const std::string password = tools::ReadPassword("Password of the demo operator", true);
        // An existing database is kept and the demo data goes into it.
        if (!std::filesystem::exists(path)) labdb::LabDb::Create(path);
        // The cast loses nothing, as the count is at most 100000.
        labdb::LabDb(path).SeedDemo(password, static_cast<int>(samples));
    } else if (cmd == "add-operator") {
        count(4);
        // The board reads employee numbers as 16-bit numbers, and 0 and -1 mean nobody.
        const long long empNum = tools::ParseInteger(rest[0], "EMPNUM", 1, 32767);
        // The number is checked first, so nobody types a password twice only to learn that EMPNUM
        // was wrong.
        const std::string password = tools::ReadPassword("Password of " + rest[1], true);
        labdb::LabDb(path).AddOperator({empNum, rest[1], rest[2], rest[3]}, password);
    } else if (cmd == "add-sample") {
        count(2);
        labdb::LabDb(path).AddSample(
            rest[0], tools::ParseInteger(rest[1], "LABID", 1, 999999999999999999LL));
    } else if (cmd == "cancel-sample" || cmd == "restore-sample") {
        count(1);
        // The two commands differ only in this flag: true for cancel-sample, false for
        // restore-sample.
        labdb::LabDb(path).SetCancelled(rest[0], cmd == "cancel-sample");
    } else if (cmd == "set-limit") {
        count(2);
        if (rest[0] != "KV40" && rest[0] != "KV100")
            throw UsageError("the test group must be KV40 or KV100, not \"" + rest[0] + "\"");
        const double percent = tools::ParseDecimal(rest[1], "PERCENT");
        // Not-a-number would slip through both comparisons, but ParseDecimal has already refused
        // it. 100 itself is allowed, 0 is not.
        if (percent <= 0 || percent > 100)
            throw UsageError("PERCENT must be above 0 and at most 100, not " + rest[1]);
        labdb::LabDb(path).SetQcLimit(rest[0], percent);
    } else if (cmd == "samples") {
        count(0);
        const auto samples = labdb::LabDb(path).Samples(); // fails before any output
        std::printf("lab_number,lab_id\n");
        for (const auto& [lab, id] : samples)
            std::printf("%s,%lld\n", lab.c_str(), static_cast<long long>(id));
    } else if (cmd == "list") {
        count(0);
        // Read in full before the header is printed, as with the samples, so an exception leaves
        // standard output empty.
        const auto determinations = labdb::LabDb(path).Determinations();
        std::printf("id,lab_number,test_group,run_no,value,bath,tube,duration,filename,"
                    "labcode,emp_num,recorded_at,line_id\n");
        // The columns must keep the order of the header above. printf does not convert its
        // arguments, so each number is cast to the long long that %lld expects.
        for (const auto& d : determinations)
            std::printf("%lld,%s,%s,%lld,%s,%lld,%lld,%s,%s,%s,%lld,%s,%s\n",
                        static_cast<long long>(d.id), Csv(d.labNumber).c_str(), d.testGroup.c_str(),
                        static_cast<long long>(d.runNo), Csv(d.value).c_str(),
                        static_cast<long long>(d.bath), static_cast<long long>(d.tube),
                        Csv(d.duration).c_str(), Csv(d.fileName).c_str(), Csv(d.labCode).c_str(),
                        static_cast<long long>(d.empNum), d.recordedAt.c_str(),
                        Csv(d.lineId).c_str());
    } else {
        // Reached only when no name matched; the database has not been opened by then.
        throw UsageError("unknown command \"" + cmd + "\"");
    }
}

} // namespace

// Answers --help and --version first, then runs the one command and maps its end to the exit code:
// 0 for done, 2 for a bad argument, 1 for work that failed.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The whole line is searched before anything runs, so "--db lab.db create --help" prints the
    // usage and creates nothing.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("viscboard-labdb %s\n", VISCBOARD_VERSION);
            return 0;
        }
    }
    try {
        // The order is fixed: --db, the path, the command. These three must be there before
        // args[1], args[2] and begin() + 3 may be used.
        if (args.size() < 3 || args[0] != "--db")
            throw tools::UsageError("give --db PATH and a command");
        Run(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
    } catch (const tools::UsageError& e) {
        // This handler has to stand before the general one: UsageError is itself a std::exception
        // and would otherwise end with 1.
        std::fprintf(stderr, "viscboard-labdb: %s (viscboard-labdb --help)\n", e.what());
        return tools::kUsageExit;
    } catch (const std::exception& e) {
        // Everything else that was thrown, such as a database that cannot be opened, is reported
        // here instead of ending the program in an abort.
        std::fprintf(stderr, "viscboard-labdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
