/*
 * Runs import passes on a thread of its own and hands what they report to a listener on the
 * receiver's thread. RequestPass marks the importer busy and posts RunPass to worker_; the pass
 * calls back into this object through its private bases, and those overrides wrap each report in a
 * function for Tell. Tell queues it in outbox_, and Deliver, on the receiver's thread, takes the
 * whole queue and runs it in order. Before Start, or without a receiver, the same calls run
 * directly. Once stop_ is set, no new pass begins.
 */
#include "Importer.h"

#include <future>

#include <Log.h>
#include <Outcome.h>

#include <QDeadlineTimer>
#include <QTimer>

namespace importing {

Importer::Importer(Services services, PassPaths paths, bool withLineIdentity,
                   ImporterListener& listener, QObject* receiver, ImportStep* step)
    : services_(services), listener_(listener), receiver_(receiver),
      inbox_(receiver ? new platform::Mailbox(receiver) : nullptr) {
    // The bases are private, so the conversion has to happen here: make_unique, given *this, could
    // not turn it into a PositionStatus& itself.
    PositionStatus& positions = *this;
    StopPoint& stop = *this;
    ImportGate& gate = *this;
    PassTimer& timer = *this;
    PassListener& passListener = *this;
    if (!step) {
        dbStep_ = std::make_unique<DbImportStep>(services_.database, positions, services_.empNum,
                                                 withLineIdentity);
        step = dbStep_.get();
    }
    HistoryBarrier& history = *this;
    pass_ = std::make_unique<ImportPass>(ImportPass::Services{services_.files, stop, gate, timer,
                                                              *step, services_.clock, &passListener,
                                                              services_.shareProblem, &history},
                                         std::move(paths));
}

Importer::~Importer() {
    if (thread_) {
        // The wait has no deadline, so this blocks until a pass under way returns. worker_ is
        // deleted only after the thread has ended, when nothing can still be running on it.
        RequestStop();
        thread_->quit();
        thread_->wait();
        delete worker_;
    }
    // Once the importer's thread can post no more: what it still holds is for this importer.
    delete inbox_.data();
}

void Importer::Start() {
    if (thread_) return;
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("importer"));
    // Made without a parent, because Qt does not move an object that has one to another thread.
    worker_ = new platform::Mailbox;
    worker_->moveToThread(thread_.get());
    thread_->start();
}

bool Importer::RequestPass() {
    // The exchange tests and sets in one step, so two callers cannot both start a pass. With stop_
    // set it is not reached, and busy_ stays as it was.
    if (stop_ || busy_.exchange(true)) return false;
    if (!thread_) {
        RunPass();
        busy_ = false;
        return true;
    }
    worker_->Post([this] {
        // Looked at again, since a stop may have come while this work sat in the queue; busy_ is
        // cleared whether or not the pass ran.
        if (!stop_) RunPass();
        busy_ = false;
    });
    return true;
}

PassReport Importer::RunPass() {
    PassReport report = pass_->ImportResults();
    // StoppedAt is copied here, on the pass's thread; stoppedAt_ itself is written where the
    // listener is called, so its readers there need no lock.
    Tell(
        [this, report, stopped = pass_->StoppedAt()](ImporterListener& l) {
            stoppedAt_ = stopped;
            l.PassFinished(report);
        },
        true);
    return report;
}

void Importer::RequestStop() {
    stop_ = true;
}

bool Importer::WaitStopped(std::chrono::steady_clock::time_point deadline) {
    RequestStop();
    if (!thread_) return true;
    thread_->quit();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A deadline already past gives a negative rest, which is raised to 0 so that wait only looks:
    // 300 ms late becomes 0, not -300. To QDeadlineTimer, -1 would mean waiting for ever.
    return thread_->wait(QDeadlineTimer(std::max<qint64>(0, left.count())));
}

void Importer::Post(std::function<void()> work) {
    if (!thread_) return work();
    worker_->Post(std::move(work));
}

void Importer::SetStoppedLineAside(int lineNo, std::string who, bool withLater,
                                   std::function<void(bool)> done) {
    Post([this, lineNo, withLater, who = std::move(who), done = std::move(done)] {
        bool ok = false;
        // A std::exception becomes done(false), so the caller still gets its answer; it goes
        // through Tell and so arrives after the outcomes queued earlier.
        try {
            ok = pass_->SetStoppedLineAside(lineNo, who, withLater);
        } catch (const std::exception& e) {
            qCWarning(lcImport) << "the stopped line could not be set aside:" << e.what();
        }
        Tell([done, ok](ImporterListener&) { done(ok); }, true);
    });
}

void Importer::Tell(std::function<void(ImporterListener&)> f, bool urgent) {
    if (!receiver_ || QThread::currentThread() == receiver_->thread()) {
        f(listener_);
        listener_.OutcomesDelivered();
        return;
    }
    // Only the call that finds the queue empty wakes the receiver, because Deliver takes all that
    // has gathered by then: 40 results queued before it runs cost one wake-up. An urgent call
    // posts its own.
    bool first = false;
    {
        std::lock_guard lock(outboxLock_);
        first = outbox_.empty();
        outbox_.push_back(std::move(f));
    }
    if ((first || urgent) && inbox_) inbox_->Post([this, urgent] { Deliver(urgent); });
}

void Importer::Deliver(bool urgent) {
    const auto now = std::chrono::steady_clock::now();
    if (!urgent && now < lastDelivery_ + kDeliveryInterval) {
        // One timer serves the whole interval. With the last hand-over 100 ms ago, it is set for
        // the remaining 150 ms and then delivers as urgent, which skips this check.
        if (!deliveryDue_) {
            deliveryDue_ = true;
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(lastDelivery_ +
                                                                           kDeliveryInterval - now);
            QTimer::singleShot(wait, receiver_, [this] {
                deliveryDue_ = false;
                Deliver(true);
            });
        }
        return;
    }
    std::vector<std::function<void(ImporterListener&)>> batch;
    {
        // Swapped out under the lock and run after it is released, so the importer's thread can go
        // on queuing while the listener works.
        std::lock_guard lock(outboxLock_);
        batch.swap(outbox_);
    }
    // An urgent delivery may have emptied the queue before a timer or an earlier wake-up gets
    // here.
    if (batch.empty()) return;
    lastDelivery_ = now;
    for (const auto& f : batch)
        f(listener_);
    listener_.OutcomesDelivered();
}

void Importer::SetPositionStatus(const std::string& labNumber, std::int16_t bath, std::int16_t tube,
                                 bool rerun) {
    // Captured by copy: the lambda may run after the caller's strings are gone.
    Tell([=](ImporterListener& l) { l.SetPositionStatus(labNumber, bath, tube, rerun); });
}

bool Importer::MakeDurable() {
    // Through the board's thread, after every outcome told before (its history keeps them in
    // that order); its file's writer says when they are on the disk.
    auto kept = std::make_shared<std::promise<void>>();
    // The promise is shared because the listener may answer after this method has given up, and
    // because std::function needs a callable that can be copied.
    std::future<void> onDisk = kept->get_future();
    Tell([kept](ImporterListener& l) { l.ResultsDurable([kept] { kept->set_value(); }); }, true);
    // A board that is closing waits for the importer without taking events: not waited for.
    const auto until = std::chrono::steady_clock::now() + kDurableWait;
    // Waits in slices of 100 ms, so that a stop request is noticed within about that time instead
    // of after the full kDurableWait.
    while (onDisk.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (stop_) return false;
        if (std::chrono::steady_clock::now() >= until) {
            qCWarning(lcImport) << "Recent results did not say within" << kDurableWait.count()
                                << "s that its entries are on the disk; imports go on";
            return false;
        }
    }
    return true;
}

void Importer::ResultShown(const ResultLine& line, bool rerun) {
    // Kept by "or", so a later result without a rerun does not clear it; WaitingTold resets it
    // when the pass asks.
    waitingTold_ = waitingTold_ || rerun;
    Tell([=](ImporterListener& l) { l.ResultShown(line, rerun); });
}

void Importer::ResultNotDone(const ResultLine& line, const std::string& status) {
    // Red, unless the lab's DBA made the status a quiet one (the first of a pair).
    waitingTold_ = waitingTold_ || !services_.notDoneWaits || services_.notDoneWaits(status);
    Tell([=](ImporterListener& l) { l.ResultNotDone(line, status); });
}

void Importer::ResultUnchecked(const ResultLine& line, const std::string& what) {
    waitingTold_ = true;
    Tell([=](ImporterListener& l) { l.ResultUnchecked(line, what); });
}

void Importer::PassError(const platform::Error& error, bool firstTime) {
    // Copied whole: whether a database was reached is told by the command error's kind.
    std::shared_ptr<const platform::Error> copy;
    // The reference may not outlive this call, and copying through the base type would lose the
    // kind. Other derived errors keep just their number and description.
    if (const auto* command = dynamic_cast<const db::CommandError*>(&error))
        copy = std::make_shared<db::CommandError>(*command);
    else
        copy = std::make_shared<platform::Error>(error.Number(), error.Description());
    Tell([copy, firstTime](ImporterListener& l) { l.PassError(*copy, firstTime); }, true);
}

void Importer::PassRecovered() {
    Tell([](ImporterListener& l) { l.PassRecovered(); });
}

void Importer::ShareHeldElsewhere(const std::string& holder) {
    Tell([holder](ImporterListener& l) { l.ShareHeldElsewhere(holder); });
}

void Importer::ShareClaimed() {
    Tell([](ImporterListener& l) { l.ShareClaimed(); });
}

void Importer::BacklogProgress(int lineNo, int total, std::chrono::seconds left) {
    Tell([=](ImporterListener& l) { l.BacklogProgress(lineNo, total, left); });
}

void Importer::MaybeRecordedTwice(const ResultLine& line, int lineNo) {
    waitingTold_ = true;
    Tell([=](ImporterListener& l) { l.MaybeRecordedTwice(line, lineNo); });
}

void Importer::QcMaybeTwice(const ResultLine& line, int lineNo) {
    waitingTold_ = true;
    Tell([=](ImporterListener& l) { l.QcMaybeTwice(line, lineNo); });
}

void Importer::LineNotRecorded(const std::string& text, const std::string& why) {
    waitingTold_ = true;
    Tell([=](ImporterListener& l) { l.LineNotRecorded(text, why); });
}

} // namespace importing
