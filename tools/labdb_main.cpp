// viscboard-labdb: creates and fills the embedded lab database, and lists what it recorded.
#include <LabDb.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(
        stderr, "usage: viscboard-labdb --db PATH COMMAND [ARGS]\n"
                "  create                              a new, empty lab database\n"
                "  add-operator EMPNUM FULL FIRST LAST (password read from standard input)\n"
                "  add-sample LABNUMBER LABID          a sample: 8-character lab number, id\n"
                "  cancel-sample LABNUMBER             its imports are then answered with no rows\n"
                "  restore-sample LABNUMBER            takes results again\n"
                "  set-limit KV40|KV100 PERCENT        QC limit between two determinations\n"
                "  seed-demo [--samples N]             creates the database if needed, adds the\n"
                "                                      demo operator (password from standard\n"
                "                                      input) and N samples (default 40)\n"
                "  samples                             lists the samples as CSV\n"
                "  list                                lists the determinations as CSV\n");
    return 2;
}

std::string ReadPassword() {
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

std::string Csv(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 3 || args[0] != "--db") return Usage();
    const std::string path = args[1];
    const std::string cmd = args[2];
    const std::vector<std::string> rest(args.begin() + 3, args.end());
    try {
        if (cmd == "create") {
            labdb::LabDb::Create(path);
        } else if (cmd == "seed-demo") {
            int samples = 40;
            if (rest.size() == 2 && rest[0] == "--samples") samples = std::stoi(rest[1]);
            if (!std::filesystem::exists(path)) labdb::LabDb::Create(path);
            labdb::LabDb(path).SeedDemo(ReadPassword(), samples);
        } else if (cmd == "add-operator" && rest.size() == 4) {
            labdb::LabDb(path).AddOperator({std::stoll(rest[0]), rest[1], rest[2], rest[3]},
                                           ReadPassword());
        } else if (cmd == "add-sample" && rest.size() == 2) {
            labdb::LabDb(path).AddSample(rest[0], std::stoll(rest[1]));
        } else if ((cmd == "cancel-sample" || cmd == "restore-sample") && rest.size() == 1) {
            labdb::LabDb(path).SetCancelled(rest[0], cmd == "cancel-sample");
        } else if (cmd == "set-limit" && rest.size() == 2) {
            labdb::LabDb(path).SetQcLimit(rest[0], std::stod(rest[1]));
        } else if (cmd == "samples") {
            std::printf("lab_number,lab_id\n");
            for (const auto& [lab, id] : labdb::LabDb(path).Samples())
                std::printf("%s,%lld\n", lab.c_str(), static_cast<long long>(id));
        } else if (cmd == "list") {
            std::printf("id,lab_number,test_group,run_no,value,bath,tube,duration,filename,"
                        "labcode,emp_num,recorded_at\n");
            for (const auto& d : labdb::LabDb(path).Determinations())
                std::printf("%lld,%s,%s,%lld,%s,%lld,%lld,%s,%s,%s,%lld,%s\n",
                            static_cast<long long>(d.id), Csv(d.labNumber).c_str(),
                            d.testGroup.c_str(), static_cast<long long>(d.runNo),
                            Csv(d.value).c_str(), static_cast<long long>(d.bath),
                            static_cast<long long>(d.tube), Csv(d.duration).c_str(),
                            Csv(d.fileName).c_str(), Csv(d.labCode).c_str(),
                            static_cast<long long>(d.empNum), d.recordedAt.c_str());
        } else {
            return Usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "viscboard-labdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
