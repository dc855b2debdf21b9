#pragma once

#include "Fakes.h"

#include <EmbeddedBackend.h>
#include <LabDb.h>

#include <QTemporaryDir>
#include <string>

namespace testing {

inline constexpr const char* OperatorPassword = "s3cret-512";
inline constexpr const char* QuotedPassword = " o'neil; --x ";

// A fresh embedded lab database with two operators and a few samples.
struct LabFixture {
    QTemporaryDir dir;
    std::string path = dir.filePath(QStringLiteral("lab.db")).toStdString();
    std::string connect = labdb::EmbeddedPrefix + path;

    LabFixture() {
        labdb::LabDb::Create(path);
        labdb::LabDb lab = Lab();
        lab.AddOperator({512, "Mari Tamm", "Mari", "Tamm"}, OperatorPassword);
        lab.AddOperator({77, "Jaan O'Neil", "Jaan", "O'Neil"}, QuotedPassword);
        // Samples 00012345 to 00012350, with the ids 345 to 350.
        for (int i = 0; i < 6; ++i)
            lab.AddSample("000" + std::to_string(12345 + i), 345 + i);
    }
    // Passwords hashed at the minimum cost: nothing here needs protecting.
    labdb::LabDb Lab() const { return labdb::LabDb(path, labdb::HashCost::Minimum); }
};

} // namespace testing
