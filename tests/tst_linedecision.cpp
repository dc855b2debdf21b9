// The pass's decision for one line: every progress state, outcome and error kind.
#include <LineDecision.h>

#include <QtTest>

using importing::DecideLine;
using importing::ImportOutcome;
using importing::LineAction;
using importing::LineFacts;
using Mark = LineAction::Mark;
using State = importing::Progress::State;
using db::Failure;

namespace {

// What a row of the table expects, in a few letters: the mark, then s(top), f(ailure),
// w(aits for its QC), 2 (may be recorded twice), u(nanswered).
LineAction Want(Mark mark, const char* flags = "") {
    // Starts from LineAction's own defaults and only ever switches flags on, so a row states just
    // what differs from them. Want(Mark::Imported, "fw2") sets failure, qcWaits and maybeTwice and
    // leaves stop and unanswered as they were. The order of the letters does not matter, and a
    // letter not listed here is ignored.
    LineAction a;
    a.mark = mark;
    for (const char* c = flags; *c; ++c) {
        a.stop = a.stop || *c == 's';
        a.failure = a.failure || *c == 'f';
        a.qcWaits = a.qcWaits || *c == 'w';
        a.maybeTwice = a.maybeTwice || *c == '2';
        a.unanswered = a.unanswered || *c == 'u';
    }
    return a;
}

// Flattens the whole action into one string, so a single QCOMPARE checks the mark and all five
// flags together and a mismatch prints readably. Mark Imported with "fw2" becomes
// "Imported+failure+qcWaits+twice".
QString Text(const LineAction& a) {
    // Indexed by the enumerator's numeric value, so these names must follow the order in which
    // Mark declares its values, and a new mark needs an entry here.
    static const char* marks[] = {"Keep", "NotSent", "Imported", "Done"};
    std::string t = marks[static_cast<int>(a.mark)];
    // The element type is deduced from the first entry alone, which is why only that one spells
    // out std::pair. The fixed order makes equal actions give equal strings.
    for (const auto& [on, name] : {std::pair{a.stop, "+stop"},
                                   {a.failure, "+failure"},
                                   {a.qcWaits, "+qcWaits"},
                                   {a.maybeTwice, "+twice"},
                                   {a.unanswered, "+unanswered"}})
        if (on) t += name;
    return QString::fromStdString(t);
}

// The exhaustive test walks this list, so a new outcome has to be added here to be covered, and
// the expected total there changes with it.
const ImportOutcome kOutcomes[] = {ImportOutcome::ImportFailed, ImportOutcome::NotDone,
                                   ImportOutcome::QcFailed, ImportOutcome::Shown,
                                   ImportOutcome::Unchecked};

} // namespace

// QTest's data columns store values as QVariant, so both types have to be known to the meta-type
// system before addColumn uses them.
Q_DECLARE_METATYPE(LineFacts)
Q_DECLARE_METATYPE(LineAction)

class TestLineDecision : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void table_data() {
        QTest::addColumn<LineFacts>("facts");
        QTest::addColumn<LineAction>("want");
        const auto row = [](const char* name, LineFacts f, LineAction a) {
            QTest::newRow(name) << f << a;
        };
        // Facts for a send that came back with an outcome: the failure kind stays empty. The
        // second argument is true in the rows named "with identity".
        const auto out = [](State before, bool safe, ImportOutcome o, bool answered = false) {
            return LineFacts{before, safe, o, std::nullopt, answered};
        };
        // The counterpart for a send that ended in an error: the outcome stays empty. An empty
        // kind stands for an error that did not come from the database.
        const auto err = [](State before, bool safe, std::optional<Failure> kind,
                            bool answered = false) {
            return LineFacts{before, safe, std::nullopt, kind, answered};
        };
        // Answered for good, whatever else: never sent again.
        row("shown", out(State::Open, false, ImportOutcome::Shown), Want(Mark::Done));
        row("not done", out(State::Open, false, ImportOutcome::NotDone), Want(Mark::Done));
        row("done, answer unusable", out(State::Open, false, ImportOutcome::Unchecked),
            Want(Mark::Done));
        row("done, answer unusable, with identity",
            out(State::Open, true, ImportOutcome::Unchecked), Want(Mark::Done));
        row("QC alone, its answer unusable", out(State::Imported, false, ImportOutcome::Unchecked),
            Want(Mark::Done));
        // In doubt, answered now by a database that cannot tell a repeat.
        row("in doubt, shown", out(State::Sent, false, ImportOutcome::Shown),
            Want(Mark::Done, "2"));
        row("in doubt, not done", out(State::Sent, false, ImportOutcome::NotDone),
            Want(Mark::Done, "2"));
        row("in doubt, unusable", out(State::Sent, false, ImportOutcome::Unchecked),
            Want(Mark::Done, "2"));
        // Same facts as "in doubt, shown" except for the identity, and that alone removes the "may
        // be recorded twice" flag.
        row("in doubt, with identity", out(State::Sent, true, ImportOutcome::Shown),
            Want(Mark::Done));
        // No rows for the import: the pass stops; only a send that was not in doubt reopens.
        row("refused", out(State::Open, false, ImportOutcome::ImportFailed),
            Want(Mark::NotSent, "sf"));
        row("refused, with identity", out(State::Open, true, ImportOutcome::ImportFailed),
            Want(Mark::NotSent, "sf"));
        // The earlier send may have been recorded, and a refusal now does not disprove that, so
        // the mark is kept instead of going back to NotSent.
        row("refused, in doubt", out(State::Sent, false, ImportOutcome::ImportFailed),
            Want(Mark::Keep, "sf"));
        // No rows for the QC: the import's answer is kept, the QC waits.
        row("QC failed", out(State::Open, false, ImportOutcome::QcFailed, true),
            Want(Mark::Imported, "fw"));
        row("QC failed, in doubt", out(State::Sent, false, ImportOutcome::QcFailed, true),
            Want(Mark::Imported, "fw2"));
        // The line is already marked Imported, so keeping the mark is enough; only the QC still
        // waits.
        row("QC alone failed again", out(State::Imported, false, ImportOutcome::QcFailed, true),
            Want(Mark::Keep, "fw"));
        // With answered false there is no import answer to store, so the line neither moves to
        // Imported nor counts as waiting for its QC.
        row("QC failed, import's answer not kept", out(State::Open, false, ImportOutcome::QcFailed),
            Want(Mark::Keep, "f"));
        // Errors: what was answered is kept, the rest stays in doubt.
        row("error after the import's answer", err(State::Open, false, Failure::InDoubt, true),
            Want(Mark::Imported));
        row("not sent", err(State::Open, false, Failure::NotSent), Want(Mark::NotSent));
        // An error the database did answer reopens the line just as an unsent one does.
        row("answered an error", err(State::Open, false, Failure::Failed), Want(Mark::NotSent));
        row("no answer", err(State::Open, false, Failure::InDoubt), Want(Mark::Keep, "u"));
        row("no answer, with identity", err(State::Open, true, Failure::InDoubt),
            Want(Mark::Keep, "u"));
        // That nothing went out this time says nothing about the earlier send, so the line stays
        // in doubt.
        row("in doubt, not sent this time", err(State::Sent, false, Failure::NotSent),
            Want(Mark::Keep));
        row("in doubt, no answer again", err(State::Sent, false, Failure::InDoubt),
            Want(Mark::Keep, "u"));
        row("not a database error", err(State::Open, false, std::nullopt), Want(Mark::Keep));
        // Unlike "no answer", this does not set unanswered: the import itself was answered before.
        row("QC alone, error", err(State::Imported, false, Failure::InDoubt), Want(Mark::Keep));
    }
    // Qt Test pairs this slot with table_data by name and runs it once for each row.
    void table() {
        QFETCH(LineFacts, facts);
        QFETCH(LineAction, want);
        QCOMPARE(Text(DecideLine(facts)), Text(want));
    }

    // Over every combination: what must hold whatever the table says.
    void everyCombinationKeepsTheLineSafe() {
        int combinations = 0;
        for (State before : {State::Open, State::Sent, State::Imported})
            for (bool safe : {false, true})
                for (bool answered : {false, true}) {
                    // Outcome and failure kind are never both set here, matching the two helpers
                    // of the table; the empty kind gives the one case where neither is.
                    std::vector<LineFacts> all;
                    for (ImportOutcome o : kOutcomes)
                        all.push_back({before, safe, o, std::nullopt, answered});
                    for (auto kind :
                         {std::optional<Failure>(), std::optional(Failure::NotSent),
                          std::optional(Failure::Failed), std::optional(Failure::InDoubt)})
                        all.push_back({before, safe, std::nullopt, kind, answered});
                    for (const LineFacts& f : all) {
                        ++combinations;
                        const LineAction a = DecideLine(f);
                        // A line that may have been recorded is never reopened.
                        if (before != State::Open || f.failure == Failure::InDoubt)
                            QVERIFY(a.mark != Mark::NotSent);
                        // An import answered is never sent again.
                        if (before == State::Imported) QVERIFY(a.mark != Mark::NotSent);
                        // What the import answered is kept, however the line ends.
                        if (answered && before != State::Imported &&
                            f.outcome != ImportOutcome::ImportFailed)
                            QVERIFY(a.mark == Mark::Imported || a.mark == Mark::Done);
                        // Only a refusal stops the pass; only an answer can be doubled.
                        QCOMPARE(a.stop, f.outcome == ImportOutcome::ImportFailed);
                        // An empty optional compares unequal to any outcome, so f.outcome has to
                        // be tested first; otherwise an error on a Sent line without identity
                        // would be expected to count as doubled.
                        QCOMPARE(a.maybeTwice, before == State::Sent && !safe && f.outcome &&
                                                   f.outcome != ImportOutcome::ImportFailed);
                        // QcFailed is left out because it ends as Imported or Keep, as the table
                        // shows.
                        if (f.outcome && f.outcome != ImportOutcome::ImportFailed &&
                            f.outcome != ImportOutcome::QcFailed)
                            QCOMPARE(int(a.mark), int(Mark::Done));
                    }
                }
        // 3 states x 2 safe x 2 answered x (5 outcomes + 4 failure kinds) = 108. The count shows
        // that the loops really ran over the full set.
        QCOMPARE(combinations, 108);
    }
    // The two arguments are the state before the send and whether the line has an identity. An
    // identity makes the early mark unnecessary, and so does an import already answered, since
    // only the QC is left.
    void markedSentFirstOnlyWhereARepeatCouldBeDoubled() {
        QVERIFY(importing::MarkSentFirst(State::Open, false));
        QVERIFY(importing::MarkSentFirst(State::Sent, false));
        QVERIFY(!importing::MarkSentFirst(State::Open, true));
        QVERIFY(!importing::MarkSentFirst(State::Imported, false));
    }
};

// No application object is created, as the tests only call plain functions. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestLineDecision)
#include "tst_linedecision.moc"
