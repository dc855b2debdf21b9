#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class FileService;
}

namespace importing {

// The board's records of what it did, as a journal of transitions: one codec for every file of
// them (a work file's progress, the waiting auto-QCs, a line cut short). Its grammar, and what
// is synced before which side effect, are in JOURNAL.md beside this file.
struct JournalRecord {
    std::uint64_t seq = 0; // set by the writer: 1, 2, 3 ... in the order written
    std::string kind;
    std::vector<std::string> fields;
    friend bool operator==(const JournalRecord&, const JournalRecord&) = default;
};

// What must be on the disk before the lab is called, chosen once from what the lab answers:
enum class Durability {
    // The lab records every call (its own procedures): a line's intent is synced before its
    // import, and a QC asked again alone before it goes; nothing else is.
    IntentBeforeImport,
    // The lab answers a repeat of a line's import and QC as the first time (the _once
    // procedures): nothing before any command; synced lazily, once a second or so many records.
    Lazy,
};
inline Durability DurabilityFor(bool labAnswersRepeats) {
    return labAnswersRepeats ? Durability::Lazy : Durability::IntentBeforeImport;
}

// Where and why decoding stopped: anything but Clean ends the journal at its last good record.
enum class JournalStop {
    Clean,       // every line a good record, the last one ended
    Missing,     // no first line of this kind of journal: none, or another kind of file
    TornTail,    // the last line has no line break: cut short
    NulTail,     // NUL bytes where records should be: a size kept without its data
    BadChecksum, // a line whose checksum does not match its text
    Gap,         // a record whose number does not follow the last one's
    Garbage,     // a line that is no record
};
const char* JournalStopName(JournalStop stop);

struct DecodedJournal {
    std::vector<JournalRecord> records; // the good ones, in order
    JournalStop stop = JournalStop::Missing;
    std::uint64_t goodBytes = 0; // where the last good record ends
    bool elsewhere = false;      // read from what a cut save left (LoadJournal): save it anew
};

// The first line of a journal of the given kind ("progress", "qc-waiting", "cut-line").
std::string JournalMagic(std::string_view kind);
// One record as a line, its break included.
std::string EncodeRecord(const JournalRecord& record);
// A whole journal: the first line, then the records.
std::string EncodeJournal(std::string_view kind, const std::vector<JournalRecord>& records);
DecodedJournal DecodeJournal(std::string_view kind, std::string_view bytes);
// The file's bytes as its lines read them; empty when there is no file.
std::string ReadJournalFile(platform::FileService& files, const std::string& path);

// The one way a journal is saved whole (a new one, a replay, one with a bad tail written anew):
// under PATH.new first, synced, then renamed over PATH, and the folder synced, so that a crash
// at any point leaves one whole copy. Written straight to PATH where there is none yet.
void SaveJournal(platform::FileService& files, const std::string& path, std::string_view kind,
                 const std::vector<JournalRecord>& records);
// The journal at PATH, or the further one a cut save left under PATH.new; Missing where there
// is neither.
DecodedJournal LoadJournal(platform::FileService& files, const std::string& path,
                           std::string_view kind);
// Deletes PATH and what a save may have left beside it.
void DeleteJournal(platform::FileService& files, const std::string& path);

} // namespace importing
