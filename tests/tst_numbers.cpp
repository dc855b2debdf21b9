// How numbers are read from text: the 16-bit integer reading, half-to-even rounding, trimming.
#include <Error.h>
#include <Numbers.h>

#include <QtTest>

using platform::Int16Status;

// Checks the number helpers of platform: ReadInt16, CInt, RoundHalfEven and TrimSpaces. QtTest
// runs each _data slot first and then the slot of the same name once per row, which fetches its
// columns by name. ReadInt16 reports bad text through a status while CInt throws, so the first is
// checked by a table and the second by catching. The tests share no state and may run in any
// order.
class TestNumbers : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void readInt16_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("value");
        // The status travels as an int, so the table needs no metatype for the enum.
        const int ok = int(Int16Status::Ok), nan = int(Int16Status::NotANumber),
                  range = int(Int16Status::OutOfRange);
        QTest::newRow("whole") << "512" << ok << 512;
        QTest::newRow("decimal column") << "512.0" << ok << 512;
        QTest::newRow("spaces") << "  77 " << ok << 77;
        QTest::newRow("plus") << "+5" << ok << 5;
        // A tie goes to the even neighbour, whatever the sign: 2.5 gives 2, 3.5 gives 4 and -2.5
        // gives -2.
        QTest::newRow("half to even down") << "2.5" << ok << 2;
        QTest::newRow("half to even up") << "3.5" << ok << 4;
        QTest::newRow("negative half") << "-2.5" << ok << -2;
        QTest::newRow("minus half") << "-0.5" << ok << 0;
        QTest::newRow("above half") << "2.5000001" << ok << 3;
        // As a double this text would become exactly 1.5 and round to 2. The expected 1 holds only
        // if the decimal digits themselves are rounded.
        QTest::newRow("below half, beyond a double") << "1.49999999999999999" << ok << 1;
        QTest::newRow("point first") << ".6" << ok << 1;
        QTest::newRow("point last") << "7." << ok << 7;
        QTest::newRow("leading zeros") << "000000000042" << ok << 42;
        QTest::newRow("exponent") << "5.12E2" << ok << 512;
        // The exponent counts before the rounding: 25e-1 is 2.5, a tie that goes to 2.
        QTest::newRow("negative exponent") << "25e-1" << ok << 2;
        // The exponent does not fit in 32 bits, yet the reading must end in 0, just as
        // 1e9999999999 below must end out of range.
        QTest::newRow("tiny") << "4e-9999999999" << ok << 0;
        QTest::newRow("zero") << "-0" << ok << 0;
        QTest::newRow("lowest") << "-32768" << ok << -32768;
        // The range applies to the rounded value: -32768.5 ties to the even -32768 and fits, while
        // 32767.5 ties to 32768 and does not.
        QTest::newRow("lowest half") << "-32768.5" << ok << -32768;
        QTest::newRow("highest") << "32767.4" << ok << 32767;
        QTest::newRow("highest half") << "32767.5" << range << 0;
        QTest::newRow("too low") << "-32769" << range << 0;
        QTest::newRow("huge") << "1e9999999999" << range << 0;
        QTest::newRow("seven digits") << "1000000" << range << 0;
        QTest::newRow("empty") << "" << nan << 0;
        QTest::newRow("blank") << "   " << nan << 0;
        QTest::newRow("two signs") << "+-5" << nan << 0;
        QTest::newRow("two points") << "1.2.3" << nan << 0;
        QTest::newRow("only a point") << "." << nan << 0;
        QTest::newRow("letters") << "12a" << nan << 0;
        QTest::newRow("bare exponent") << "1e" << nan << 0;
        QTest::newRow("tab") << "\t5" << nan << 0;
        QTest::newRow("decimal comma") << "2,5" << nan << 0;
        QTest::newRow("infinity") << "inf" << nan << 0;
    }
    void readInt16() {
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(int, value);
        const platform::Int16Reading r = platform::ReadInt16(text.toStdString());
        QCOMPARE(int(r.status), status);
        // The value is compared on failing rows too, so a reading that is not Ok must carry 0.
        QCOMPARE(int(r.value), value);
    }

    void cintRaisesTheSystemsErrors() {
        QCOMPARE(platform::CInt(2.5), std::int16_t(2));
        QCOMPARE(platform::CInt(3.5), std::int16_t(4));
        QCOMPARE(platform::CInt(-32768.4), std::int16_t(-32768));
        // The largest double below one half. Adding 0.5 and cutting off the fraction would give 1,
        // because that sum rounds up to 1.0.
        QCOMPARE(platform::CInt(0.49999999999999994), std::int16_t(0));
        // Gives the number of the platform::Error that f raises, or 0 when f returns, so a missing
        // error fails the comparison.
        const auto number = [](auto f) {
            try {
                f();
            } catch (const platform::Error& e) {
                return int(e.Number());
            }
            return 0;
        };
        QCOMPARE(number([] { platform::CInt(40000.0); }), 6);
        QCOMPARE(number([] { platform::CInt(1e300); }), 6);
        // A NaN double counts as out of range, 6; the 13 below is for text that is no number.
        QCOMPARE(number([] { platform::CInt(std::nan("")); }), 6);
        QCOMPARE(number([] { platform::CInt(std::string_view("32768")); }), 6);
        QCOMPARE(number([] { platform::CInt(std::string_view("x")); }), 13);
    }

    void roundHalfEven_data() {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("rounded");
        QTest::newRow("no point") << "123"
                                  << "123";
        QTest::newRow("half even") << "124.5"
                                   << "124";
        QTest::newRow("half odd") << "125.5"
                                  << "126";
        // 999 is odd, so the tie goes up and the carry adds a digit the input did not have.
        QTest::newRow("carry") << "999.5"
                               << "1000";
        // Leading zeros go, but one digit has to remain.
        QTest::newRow("leading zeros") << "000.4"
                                       << "0";
        QTest::newRow("only fraction") << ".51"
                                       << "1";
    }
    void roundHalfEven() {
        QFETCH(QString, digits);
        QFETCH(QString, rounded);
        QCOMPARE(QString::fromStdString(platform::RoundHalfEven(digits.toStdString())), rounded);
    }

    void trimSpacesTakesSpacesOnly() {
        QCOMPARE(std::string(platform::TrimSpaces("  a b  ")), std::string("a b"));
        QCOMPARE(std::string(platform::TrimSpaces("\ta\t")), std::string("\ta\t"));
        QCOMPARE(std::string(platform::TrimSpaces("    ")), std::string());
    }
};

QTEST_APPLESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
