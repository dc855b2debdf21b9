/*
 * Checks how one fixed-column result line is read, and how its value is rewritten before it is
 * sent. The tables go from the inside out: first what counts as numeric text, then how a value is
 * shortened, then whole lines with the field and column blamed for a bad one. Line builds the
 * input by hand from the same column table the code under test uses, so a line can also be
 * malformed. The last test closes the loop by feeding what FormatResultLine writes back into
 * ParseLine.
 */
#include <Numbers.h>
#include <ResultColumns.h>
#include <ResultLine.h>

#include <QtTest>

using namespace importing;
using platform::IsNumericText;

// Builds a line from its fields, each left-aligned in its columns with the gaps of the format
// after it; fields longer than their width push the rest along on purpose.
static std::string Line(const std::string& lab, const std::string& bath, const std::string& tube,
                        const std::string& duration, const std::string& value) {
    // Must stay in column order, because each gap is worked out from the entry that follows. The
    // pointers refer to the caller's arguments, which outlive the call.
    const std::pair<FieldColumns, const std::string*> fields[] = {{columns::LabNumber, &lab},
                                                                  {columns::Bath, &bath},
                                                                  {columns::Tube, &tube},
                                                                  {columns::Duration, &duration},
                                                                  {columns::Value, &value}};
    std::string line;
    // For the lab number, 8 wide with bath starting 11 columns further on, "12345" gets 3 spaces
    // of padding and then 11 - 8 = 3 of gap. The min keeps the unsigned subtraction from wrapping
    // when a text is wider than its field. The last field gets neither, so the line ends where its
    // value ends.
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const auto& [at, text] = fields[i];
        line += *text;
        if (i + 1 == std::size(fields)) break;
        line += std::string(at.width - std::min(at.width, text->size()), ' ');
        line += std::string(fields[i + 1].first.first - at.first - at.width, ' ');
    }
    return line;
}

// Each slot ending in _data fills the table for the slot of the same name, which then runs once
// per row.
class TestResultLine : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void numeric_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numeric");
        for (auto t : {"12", "-3.5", "+007", ".5", "5.", "-.5", "0"})
            QTest::newRow(t) << t << true;
        // One sign at the front, one point and at least one digit is the limit: exponents, decimal
        // commas and inner spaces are refused. The empty text is given a readable row name.
        for (auto t : {"", ".", "+", "-", "1.2.3", "12a", "1,5", "1 2", "+-1", "1e5", "--1", "1-"})
            QTest::newRow(t[0] ? t : "empty") << t << false;
    }
    void numeric() {
        QFETCH(QString, text);
        QFETCH(bool, numeric);
        QCOMPARE(IsNumericText(text.toStdString()), numeric);
    }

    // Below 100 the text is cut, not rounded, after one decimal, so 99.99 gives 99.9 and never
    // reaches 100; sign and leading zeros stay. From 100 up it is rounded to a whole number with
    // halves going to the even one (100.5 gives 100, 101.5 gives 102), and a plus sign or leading
    // zeros are lost. Negative values are not rounded however large: -250.5 stays.
    void normalize_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("sent");
        const char* rows[][2] = {
            {"45.678", "45.6"},
            {"99.99", "99.9"},
            {"-1.25", "-1.2"},
            {".25", ".2"},
            {"5.", "5."},
            {"100", "100"},
            {"100.5", "100"},
            {"101.5", "102"},
            {"123.456", "123"},
            {"+150.5", "150"},
            {"0100.4", "100"},
            {"45", "45"},
            {"7", "7"},
            {"-45", "-45"},
            {"99.5", "99.5"},
            {"100.0", "100"},
            {"999999999", "999999999"},
            {"999.5", "1000"},
            {"100.50001", "101"},
            {"+45.67", "+45.6"},
            {"0099.99", "0099.9"},
            {"-250.5", "-250.5"},
        };
        for (auto& r : rows)
            QTest::newRow(r[0]) << r[0] << r[1];
    }
    void normalize() {
        QFETCH(QString, value);
        QFETCH(QString, sent);
        QCOMPARE(QString::fromStdString(NormalizeValue(value.toStdString())), sent);
    }

    void parse_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("lab");
        QTest::addColumn<QString>("bath");
        QTest::addColumn<QString>("tube");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("value");
        // A good line has reason None and column 0. The lab number is expected filled with zeros
        // to 8 characters, even with a point in it: "12.5" becomes "000012.5".
        auto ok = [](const char* name, const std::string& line, const char* lab, const char* bath,
                     const char* tube, const char* dur, const char* value) {
            QTest::newRow(name) << QString::fromStdString(line) << true << int(SkipReason::None)
                                << 0 << lab << bath << tube << dur << value;
        };
        // The empty strings only fill the remaining columns of the row; parse returns before it
        // reads them.
        auto skip = [](const char* name, const std::string& line, SkipReason r, int col) {
            QTest::newRow(name) << QString::fromStdString(line) << false << int(r) << col << ""
                                << ""
                                << ""
                                << ""
                                << "";
        };
        ok("plain", Line("   12345", "1", "3", " 312.45", "   45.678"), "00012345", "1", "3",
           "312.45", "45.6");
        ok("eight digits", Line("12345678", "2", "1", "300", "123.5"), "12345678", "2", "1", "300",
           "124");
        ok("lab with point", Line("12.5", "3", "4", "1", "7.25"), "000012.5", "3", "4", "1", "7.2");
        ok("bath 5", Line("1", "5", "1", "1", "10.0"), "00000001", "5", "1", "1", "10.0");
        // The value field covers columns 23 to 31, which "   45.678" fills exactly, so the rest is
        // ignored.
        ok("text after col 31", Line("1", "1", "1", "1", "   45.678 trailing"), "00000001", "1",
           "1", "1", "45.6");
        ok("value without point", Line("1", "1", "1", "1", "45"), "00000001", "1", "1", "1", "45");
        ok("short value", Line("1", "1", "1", "1", "4"), "00000001", "1", "1", "1", "4");
        skip("empty", "", SkipReason::LabNumber, 1);
        // Several fields of this line are bad; the leftmost one is reported.
        skip("header", "Sample   Bath Tube Time     Visc", SkipReason::LabNumber, 1);
        // With an empty value the line is 22 characters long. Cut to 20 it still holds the
        // duration, so the value at column 23 is the first thing lacking.
        skip("ends before value", Line("1", "1", "1", "1", "").substr(0, 20), SkipReason::Value,
             23);
        skip("space bath", Line("1", " ", "1", "1", "45.6"), SkipReason::Bath, 12);
        skip("letter bath", Line("1", "A", "1", "1", "45.6"), SkipReason::Bath, 12);
        skip("letter value", Line("1", "1", "1", "1", "abc"), SkipReason::Value, 23);
        skip("asterisk value", Line("1", "1", "1", "1", "*********"), SkipReason::Value, 23);
        skip("empty tube", Line("1", "1", " ", "1", "45.6"), SkipReason::Tube, 14);
        skip("letter tube", Line("1", "1", "x", "1", "45.6"), SkipReason::Tube, 14);
        skip("empty duration", Line("1", "1", "1", "", "45.6"), SkipReason::Duration, 16);
        skip("letter duration", Line("1", "1", "1", "12:30", "45.6"), SkipReason::Duration, 16);
        // The other fields stand in their proper columns here, so only the tab can be the cause.
        skip("tab in lab", "\t1234567   1 1       1     45.6", SkipReason::LabNumber, 1);
    }
    void parse() {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QFETCH(int, reason);
        QFETCH(int, column);
        const ParsedLine p = ParseLine(line.toStdString());
        // A mismatch ends the test here, which is what makes it sound to dereference p.result
        // further down.
        QCOMPARE(p.result.has_value(), valid);
        QCOMPARE(int(p.reason), reason);
        QCOMPARE(p.column, column);
        if (!valid) return;
        QFETCH(QString, lab);
        QFETCH(QString, bath);
        QFETCH(QString, tube);
        QFETCH(QString, duration);
        QFETCH(QString, value);
        QCOMPARE(QString::fromStdString(p.result->labNumber), lab);
        QCOMPARE(QString::fromStdString(p.result->bath), bath);
        QCOMPARE(QString::fromStdString(p.result->tube), tube);
        QCOMPARE(QString::fromStdString(p.result->duration), duration);
        QCOMPARE(QString::fromStdString(p.result->value), value);
    }

    void writersLayFieldsInTheirColumns() {
        // The writer aligns to the right, unlike Line above, and leaves the value at full length;
        // shortening it is the reader's part. A ninth digit in the lab number must throw, as it
        // would push each later field out of its columns.
        const std::string line = FormatResultLine("12345", "2", "3", "312.45", "45.678");
        QCOMPARE(line, std::string("   12345   2 3  312.45   45.678"));
        const ParsedLine p = ParseLine(line);
        QVERIFY(p.result);
        QCOMPARE(p.result->labNumber, std::string("00012345"));
        QCOMPARE(p.result->duration, std::string("312.45"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 FormatResultLine("123456789", "1", "1", "1", "1"));
    }
};

QTEST_APPLESS_MAIN(TestResultLine)
#include "tst_resultline.moc"
