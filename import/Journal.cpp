/*
 * Writes and reads a journal as text: a first line naming its kind, then one numbered record to a
 * line, closed by a checksum. EncodeRecord escapes the fields so that spaces and line breaks only
 * ever separate, and DecodeLine undoes this after the checksum has matched. DecodeJournal keeps
 * the records up to the first line that fails a check and says why it stopped. SaveJournal
 * replaces an existing file by way of a second one named ".new", and LoadJournal therefore looks
 * at both names.
 */
#include "Journal.h"
#include "Progress.h"

#include <FileService.h>

#include <array>
#include <charconv>
#include <cstdio>

namespace importing {
namespace {

// Compared byte for byte when reading, so a change here makes journals already on disk unreadable.
// The kind follows directly after the closing space.
constexpr std::string_view kMagicStart = "viscboard-journal 1 ";

// The common reflected CRC-32, as zlib computes it: "123456789" gives cbf43926 and an empty text
// gives 0. The table is built once, at the first call.
std::uint32_t Crc32(std::string_view text) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : text)
        c = table[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// EscapeField and UnescapeField share this rule: a byte added here makes existing records that
// hold it raw unreadable. Bytes from 0x80 up pass unchanged, so UTF-8 text stays as it is.
bool Escaped(unsigned char c) {
    return c == '%' || c == ' ' || c == '#' || c < 0x20 || c == 0x7F;
}

// A field as one word: the bytes that would end it, or a record, as %XX; the empty field as
// a lone "%".
std::string EscapeField(std::string_view field) {
    // Cannot be confused with a field that is a percent sign, which is written as "%25".
    if (field.empty()) return "%";
    std::string out;
    out.reserve(field.size());
    for (const char ch : field) {
        const auto c = static_cast<unsigned char>(ch);
        if (!Escaped(c)) {
            out += ch;
            continue;
        }
        // Room for the percent sign, two digits and the closing NUL. The digits must be upper
        // case, as HexDigit takes no others.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Refuses a raw byte that should have been escaped, an escape cut short and digits that are not
// upper-case hex. After false, out may hold the part decoded so far.
bool UnescapeField(std::string_view word, std::string& out) {
    out.clear();
    if (word == "%") return true;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            if (Escaped(static_cast<unsigned char>(word[i]))) return false;
            out += word[i];
            continue;
        }
        // Both digits must lie inside the word: in "ab%2" the sign is at 2, and 2 + 2 reaches the
        // size of 4, so it is refused.
        if (i + 2 >= word.size()) return false;
        const int hi = HexDigit(word[i + 1]);
        const int lo = HexDigit(word[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Splits at every single space: two in a row give an empty word, and an empty text gives one empty
// word. The views point into text, which must outlive them.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(' ', start);
        words.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) return words;
        start = at + 1;
    }
}

// One line without its break: the record, or why it is none.
JournalStop DecodeLine(std::string_view line, JournalRecord& record) {
    // Comes first, so that zeroed bytes are reported as such and not as garbage; EscapeField
    // leaves no raw NUL in a record.
    if (line.find('\0') != std::string_view::npos) return JournalStop::NulTail;
    const std::size_t mark = line.rfind(" #");
    // Exactly eight characters must follow the mark: for "1 done" and its checksum, the mark is at
    // 6 and the size must be 16.
    if (mark == std::string_view::npos || line.size() != mark + 2 + 8) return JournalStop::Garbage;
    std::uint32_t crc = 0;
    const char* crcEnd = line.data() + line.size();
    const auto [p, ec] = std::from_chars(line.data() + mark + 2, crcEnd, crc, 16);
    if (ec != std::errc() || p != crcEnd) return JournalStop::Garbage;
    const std::string_view body = line.substr(0, mark);
    if (Crc32(body) != crc) return JournalStop::BadChecksum;
    const std::vector<std::string_view> words = Words(body);
    if (words.size() < 2 || words[1].empty()) return JournalStop::Garbage;
    const auto [q, ec2] =
        std::from_chars(words[0].data(), words[0].data() + words[0].size(), record.seq);
    // The whole first word has to be a decimal number; one too large for seq fails here too.
    if (ec2 != std::errc() || q != words[0].data() + words[0].size()) return JournalStop::Garbage;
    record.kind = std::string(words[1]);
    record.fields.clear();
    for (std::size_t i = 2; i < words.size(); ++i) {
        std::string field;
        if (!UnescapeField(words[i], field)) return JournalStop::Garbage;
        record.fields.push_back(std::move(field));
    }
    return JournalStop::Clean;
}

} // namespace

const char* JournalStopName(JournalStop stop) {
    switch (stop) {
    case JournalStop::Clean:
        return "clean";
    case JournalStop::Missing:
        return "missing";
    case JournalStop::TornTail:
        return "a record cut short";
    case JournalStop::NulTail:
        return "NUL bytes in place of records";
    case JournalStop::BadChecksum:
        return "a record whose checksum does not match";
    case JournalStop::Gap:
        return "a record out of sequence";
    case JournalStop::Garbage:
        return "a line that is no record";
    }
    return "?";
}

// The line break belongs to the comparison: without it, a journal of kind "ab" would pass for one
// of kind "a".
std::string JournalMagic(std::string_view kind) {
    return std::string(kMagicStart) + std::string(kind) + "\n";
}

// Record 3 of kind "done" with the fields "A 1" and "" becomes "3 done A%201 %", then " #" and the
// checksum of that text. Zero padding keeps the checksum at the eight digits DecodeLine requires.
std::string EncodeRecord(const JournalRecord& r) {
    std::string body = std::to_string(r.seq) + " " + EscapeField(r.kind);
    for (const std::string& f : r.fields)
        body += " " + EscapeField(f);
    char crc[12];
    std::snprintf(crc, sizeof crc, " #%08x", static_cast<unsigned>(Crc32(body)));
    return body + crc + "\n";
}

// Writes each seq as it stands, so the records must already be numbered 1, 2, 3 and so on for
// DecodeJournal to accept them all.
std::string EncodeJournal(std::string_view kind, const std::vector<JournalRecord>& records) {
    std::string text = JournalMagic(kind);
    for (const JournalRecord& r : records)
        text += EncodeRecord(r);
    return text;
}

DecodedJournal DecodeJournal(std::string_view kind, std::string_view bytes) {
    DecodedJournal out;
    const std::string magic = JournalMagic(kind);
    if (bytes.substr(0, magic.size()) != magic) return out;
    std::size_t at = magic.size();
    // Counts the bytes up to the end of the last accepted record. With a first line of 25 bytes
    // and one record of 20 it is 45, and a damaged record after that leaves it there.
    out.goodBytes = at;
    std::uint64_t lastSeq = 0;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find('\n', at);
        // A last line without its break is not accepted, even if its checksum would match.
        if (end == std::string_view::npos) {
            const std::string_view rest = bytes.substr(at);
            out.stop = rest.find_first_not_of('\0') == std::string_view::npos
                           ? JournalStop::NulTail
                           : JournalStop::TornTail;
            return out;
        }
        JournalRecord record;
        const JournalStop stop = DecodeLine(bytes.substr(at, end - at), record);
        if (stop != JournalStop::Clean) {
            out.stop = stop;
            return out;
        }
        // lastSeq starts at 0, so the first record must be 1. The numbers 1, 2, 4 stop here with
        // two records kept; a repeated number stops here as well.
        if (record.seq != lastSeq + 1) {
            out.stop = JournalStop::Gap;
            return out;
        }
        lastSeq = record.seq;
        out.records.push_back(std::move(record));
        at = end + 1;
        out.goodBytes = at;
    }
    out.stop = JournalStop::Clean;
    return out;
}

std::string ReadJournalFile(platform::FileService& files, const std::string& path) {
    if (path.empty() || !files.FileExists(path)) return {};
    std::string bytes;
    auto in = files.OpenTextFile(path);
    while (!in->AtEndOfStream()) {
        std::string line = in->ReadLine();
        // A line too long to be kept is no record: its start is enough to say so.
        bytes += line;
        // The added byte stands after the kept text, where DecodeLine needs the last checksum
        // digit, so the shortened line cannot pass as a record.
        if (in->LastLineSize() > line.size()) bytes += '\x01';
        // The break is put back only where the file had one, which lets DecodeJournal tell a
        // record cut short from a complete one.
        if (in->LastLineEnded()) bytes += '\n';
    }
    return bytes;
}


void SaveJournal(platform::FileService& files, const std::string& path, std::string_view kind,
                 const std::vector<JournalRecord>& records) {
    const std::string temp = path + ".new";
    const auto write = [&](const std::string& to) {
        // Opened for appending, so the target must not exist yet: old contents would stay in front
        // of the new journal.
        auto out = files.OpenAppend(to);
        out->Append(EncodeJournal(kind, records));
        out->Sync();
    };
    if (!files.FileExists(path)) {
        // Straight under its name; a copy a cut save left under the other name (maybe the
        // only whole one) goes only once this one is on the disk.
        write(path);
        files.SyncFolder(FolderOf(path));
        if (files.FileExists(temp)) files.DeleteFile(temp);
        return;
    }
    if (files.FileExists(temp)) files.DeleteFile(temp); // cut short: the file is the whole one
    write(temp);
    // Until the rename, the journal exists only as ".new", already synced by write; LoadJournal
    // finds it there if the save is cut at this point.
    files.DeleteFile(path);
    files.Rename(temp, path);
    // The entries too: a power cut could otherwise take the whole file.
    files.SyncFolder(FolderOf(path));
}

DecodedJournal LoadJournal(platform::FileService& files, const std::string& path,
                           std::string_view kind) {
    if (path.empty()) return {};
    // Both there: a save was cut, and one of the two is a prefix of the other.
    DecodedJournal main = files.FileExists(path)
                              ? DecodeJournal(kind, ReadJournalFile(files, path))
                              : DecodedJournal{};
    if (!files.FileExists(path + ".new")) return main;
    DecodedJournal other = DecodeJournal(kind, ReadJournalFile(files, path + ".new"));
    other.elsewhere = true;
    // The longer one wins. Cut while writing ".new", 12 records against 7 keep the main file; cut
    // after the delete, 0 against 12 take the other, marked elsewhere. A tie goes to the main
    // file.
    return other.records.size() > main.records.size() ? other : main;
}

void DeleteJournal(platform::FileService& files, const std::string& path) {
    if (path.empty()) return;
    // Both names have to go, or LoadJournal would bring the journal back from a leftover ".new".
    for (const std::string& p : {path, path + ".new"})
        if (files.FileExists(p)) files.DeleteFile(p);
}

} // namespace importing
