// The position lights: which position a result reaches, its caption, colour and chime.
#include <BoardFixture.h>
#include <Controls.h>
#include <HeldTips.h>

#include <QAccessible>
#include <QtTest>

using namespace testing;
using platform::RGB;

namespace {

int Colour(board::frm_Visc& b, int i) {
    return platform::BackColor(Light(b, i));
}
QString Caption(board::frm_Visc& b, int i) {
    return Bath(b, i)->text();
}

// Takes char literals so the rows below can list operations in braces; fromLatin1 suits them
// because they are plain ASCII.
QStringList Ops(std::initializer_list<const char*> ops) {
    QStringList list;
    for (const char* o : ops)
        list << QString::fromLatin1(o);
    return list;
}

// Every position but the given one still shows its key on green.
void OthersUntouched(board::frm_Visc& b, int except) {
    // Twelve positions, three baths of four tubes, with index = (bath - 1) * 4 + (tube - 1): 2 - 3
    // gives 4 + 2 = 6, and 3 - 4 gives 11.
    for (int i = 0; i <= 11; ++i) {
        // An index of -1 equals no i, so all twelve positions are then checked.
        if (i == except) continue;
        // A failing QCOMPARE returns from this helper only: the test is marked as failed, but the
        // calling slot carries on.
        QCOMPARE(Caption(b, i), platform::Tag(Bath(b, i)));
        QCOMPARE(Colour(b, i), Green);
    }
}
} // namespace

// Qt Test runs each private slot as a test and pairs a slot with its _data twin by name, so the
// two must be renamed together. Tests that use the board build their own BoardFixture, so chime
// counts start from zero.
class TestLights : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // The column types must match the QFETCH types in update(). Rows with index -1 still fill
    // caption and colour, but update() returns before comparing them.
    void update_data() {
        QTest::addColumn<int>("bath");
        QTest::addColumn<int>("tube");
        QTest::addColumn<bool>("rerun");
        QTest::addColumn<QString>("lab");
        QTest::addColumn<int>("index"); // -1: no position
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("colour");
        // A good result keeps the position's key as the caption, although a lab number is passed.
        QTest::newRow("2-3 ok") << 2 << 3 << false << "00012345" << 6 << "2 - 3" << Green;
        QTest::newRow("1-4 rerun") << 1 << 4 << true << "00012345" << 3 << "00012345" << Red;
        QTest::newRow("3-1 rerun") << 3 << 1 << true << "00099999" << 8 << "00099999" << Red;
        // The caption follows the lab number even when that is empty; it does not fall back to the
        // key.
        QTest::newRow("empty lab") << 1 << 1 << true << "" << 0 << "" << Red;
        QTest::newRow("lab kept untrimmed") << 3 << 4 << true << " 12 " << 11 << " 12 " << Red;
        QTest::newRow("bath 4") << 4 << 1 << true << "1" << -1 << "" << 0;
        QTest::newRow("bath 0") << 0 << 2 << true << "1" << -1 << "" << 0;
        QTest::newRow("tube 0") << 1 << 0 << true << "1" << -1 << "" << 0;
        // Range matters here: by the index arithmetic 2 - 5 would come to 8, the light of 3 - 1,
        // so a wrong tube must reach no light instead of a neighbour's.
        QTest::newRow("tube 5") << 2 << 5 << true << "1" << -1 << "" << 0;
        QTest::newRow("negative") << -1 << 1 << true << "1" << -1 << "" << 0;
    }
    void update() {
        QFETCH(int, bath);
        QFETCH(int, tube);
        QFETCH(bool, rerun);
        QFETCH(QString, lab);
        QFETCH(int, index);
        QFETCH(QString, caption);
        QFETCH(int, colour);
        BoardFixture f;
        auto& b = *f.board;
        b.SetPositionStatus(lab.toStdString(), std::int16_t(bath), std::int16_t(tube), rerun);
        // Runs before the early return, so the rows without a position also prove that no light
        // changed.
        OthersUntouched(b, index);
        if (index < 0) {
            QVERIFY(f.sound.calls.empty());
            return;
        }
        QCOMPARE(Caption(b, index), caption);
        QCOMPARE(Colour(b, index), colour);
        // A mismatch returns here, so calls[0] below is read only when there is exactly one call.
        QCOMPARE(f.sound.calls.size(), std::size_t(rerun ? 1 : 0));
        if (rerun) {
            QCOMPARE(f.sound.calls[0].first, std::string("chimes.wav"));
            QCOMPARE(f.sound.calls[0].second, 1u);
        }
    }

    // What a screen reader hears: each light's position and state with its last sample, the
    // import box's health, and who is signed in.
    void accessibleNames() {
        BoardFixture f;
        auto& b = *f.board;
        // Without an accessible interface this gives an empty string, so the comparison fails
        // instead of dereferencing null.
        const auto heard = [](QWidget* w) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            return a ? a->text(QAccessible::Name) : QString();
        };
        QCOMPARE(heard(Light(b, 6)), QStringLiteral("position 2 - 3: ok"));
        b.SetPositionStatus("00012346", 2, 3, true);
        QCOMPARE(heard(Light(b, 6)), QStringLiteral("position 2 - 3: rerun, sample 00012346"));
        b.SetPositionStatus("00012347", 2, 3, false);
        // The spoken name keeps the sample after a good result, whereas the caption goes back to
        // the key.
        QCOMPARE(heard(Light(b, 6)), QStringLiteral("position 2 - 3: ok, sample 00012347"));
        QCOMPARE(heard(Light(b, 0)), QStringLiteral("position 1 - 1: ok"));
        QWidget* box = b.findChild<QWidget*>(QStringLiteral("chk_import"));
        QVERIFY(heard(box).startsWith(QStringLiteral("import results: ")));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
        QCOMPARE(a->text(QAccessible::Description), box->toolTip());
        QCOMPARE(heard(b.findChild<QWidget*>(QStringLiteral("lbl_user"))),
                 QStringLiteral("operator: nobody signed in"));
    }

    // A second rerun on a light that is already red replaces the lab number and chimes again; the
    // good result restores key and green, and the count stays at two.
    void rerunThenRerunThenGood() {
        BoardFixture f;
        auto& b = *f.board;
        b.SetPositionStatus("00000001", 2, 2, true);
        b.SetPositionStatus("00000002", 2, 2, true);
        QCOMPARE(Caption(b, 5), QStringLiteral("00000002"));
        QCOMPARE(Colour(b, 5), Red);
        QCOMPARE(f.sound.calls.size(), std::size_t(2));
        b.SetPositionStatus("00000003", 2, 2, false);
        QCOMPARE(Caption(b, 5), QStringLiteral("2 - 2"));
        QCOMPARE(Colour(b, 5), Green);
        QCOMPARE(f.sound.calls.size(), std::size_t(2));
    }

    void coloursComeFromTheLegend() {
        BoardFixture f;
        auto& b = *f.board;
        // Legend 1 gives the rerun colour and legend 0 the good one. Both are changed after the
        // board is built, so a colour fixed at construction would fail here.
        platform::SetControlProperty(Legend(b, 1), "BackColor", RGB(255, 128, 0));
        platform::SetControlProperty(Legend(b, 0), "BackColor", RGB(0, 0, 255));
        b.SetPositionStatus("1", 1, 1, true);
        QCOMPARE(Colour(b, 0), RGB(255, 128, 0));
        b.SetPositionStatus("1", 1, 1, false);
        QCOMPARE(Colour(b, 0), RGB(0, 0, 255));
    }

    void searchGoesByTagNotCaption() {
        BoardFixture f;
        auto& b = *f.board;
        Bath(b, 0)->setText(QStringLiteral("1 - 2")); // a caption that looks like another key
        // Boxes 1 and 4 now both match 1 - 2. Box 4 still showing 2 - 1 at the end proves that the
        // search stops at the first match.
        platform::SetControlProperty(Bath(b, 4), "Tag", QStringLiteral(" 1 - 2 ")); // trimmed
        b.SetPositionStatus("00000042", 1, 2, true);
        QCOMPARE(Caption(b, 0), QStringLiteral("1 - 2"));
        QCOMPARE(Caption(b, 1), QStringLiteral("00000042")); // the first match, index 1
        QCOMPARE(Caption(b, 4), QStringLiteral("2 - 1"));
    }

    // A batch's outcomes at one position, made into its tooltip once: the same text as each
    // outcome applied in turn. "S lab value rerun", "N lab value status", "L text".
    void tooltipOfABatch_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<QString>("after");
        const QString shown =
            QStringLiteral("Last result: 7, 45.6 at 10:00:00\nOK.\nOperator: Ann");
        const QString noteA =
            QStringLiteral("Latest, not done: 8, 1.0: the database answered \"PENDING\".");
        const QString noteB =
            QStringLiteral("Latest, not done: 9, 2.0: the database answered \"UNKNOWN\".");
        QTest::newRow("a result") << QString() << Ops({"S 7 45.6 0"}) << shown;
        // A result clears notes from both sources: the one already in the tooltip and the one
        // earlier in the batch.
        QTest::newRow("a rerun after a note")
            << noteA << Ops({"N 8 1.0 PENDING", "S 7 45.6 1"})
            << QStringLiteral("Last result: 7, 45.6 at 10:00:00\nRerun: the sample has a new "
                              "run.\nOperator: Ann");
        QTest::newRow("notes alone: the last")
            << QString() << Ops({"N 8 1.0 PENDING", "N 9 2.0 UNKNOWN"}) << noteB;
        // Only the note under the result is replaced; the result's own three lines stay.
        QTest::newRow("a note replaces the shown one")
            << shown + u'\n' + noteA << Ops({"N 9 2.0 UNKNOWN"}) << shown + u'\n' + noteB;
        QTest::newRow("a tip with only a note") << noteA << Ops({"N 9 2.0 UNKNOWN"}) << noteB;
        QTest::newRow("a line, then a note under it")
            << QString() << Ops({"S 7 45.6 0", "L check the LIMS", "N 8 1.0 PENDING"})
            << shown + QStringLiteral("\ncheck the LIMS\n") + noteA;
        // The new result drops the added line as well as the note, leaving the same text as before
        // the batch.
        QTest::newRow("a note, a line, a result")
            << shown << Ops({"N 8 1.0 PENDING", "L x", "S 7 45.6 0"}) << shown;
    }
    void tooltipOfABatch() {
        QFETCH(QString, before);
        QFETCH(QStringList, outcomes);
        QFETCH(QString, after);
        board::HeldTips tips;
        const QString at = QStringLiteral("2 - 3");
        for (const QString& o : outcomes) {
            // Splitting at spaces means no field of S or N may contain one: S needs five parts, N
            // four. The text of L may, since mid(2) takes everything after "L ".
            const QStringList f = o.split(u' ');
            if (f[0] == u'S')
                tips.Add(at, board::HeldTips::Shown{f[1], f[2], QStringLiteral("10:00:00"),
                                                    QStringLiteral("Ann"), f[3] == u'1'});
            else if (f[0] == u'N')
                tips.Add(at, board::HeldTips::NotDone{f[1], f[2], f[3]});
            else
                tips.AddLine(at, o.mid(2));
        }
        QStringList set;
        // The first callback supplies the current tooltip, the second records each write. Asking
        // for another position would bring a "?" into the text.
        tips.Apply([&](const QString& p) { return p == at ? before : QStringLiteral("?"); },
                   [&](const QString& p, const QString& tip) { set << p + u'|' + tip; });
        // Comparing the whole list also proves a single write, however many outcomes the batch
        // held.
        QCOMPARE(set, QStringList{at + u'|' + after});
        // Apply uses up what was held, so these outcomes cannot be applied a second time.
        QVERIFY(tips.empty());
    }
};

// Supplies main(). The .moc is included after it because the Q_OBJECT class is defined in a source
// file, not a header.
QTEST_MAIN(TestLights)
#include "tst_lights.moc"
