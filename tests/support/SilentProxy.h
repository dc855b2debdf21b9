#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testing {

// A loopback TCP proxy in front of a real server that can stop answering on cue, as a network
// or a server does on a bad day:
// - Forward: both ways;
// - DropReplies: what the client sends reaches the server, which acts on it, and its answers
//   are thrown away (an answer cut after the commit);
// - Silent: nothing passes either way (a server that stopped answering).
// Reset() closes every connection (freeing drivers that wait on one) and forwards again.
class SilentProxy {
  public:
    enum class Mode { Forward, DropReplies, Silent };

    explicit SilentProxy(int serverPort) : serverPort_(serverPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Loopback(0);
        socklen_t len = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(listen_, 64) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe(wake_) != 0)
            throw std::runtime_error("no proxy socket");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Loop(); });
    }
    ~SilentProxy() {
        stop_ = true;
        Wake();
        thread_.join();
        for (const Pair& p : pairs_) {
            ::close(p.client);
            ::close(p.server);
        }
        ::close(listen_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    SilentProxy(const SilentProxy&) = delete;
    SilentProxy& operator=(const SilentProxy&) = delete;

    int Port() const { return port_; }
    // Returns once the proxy acts in the new mode: bytes that arrive after it are treated so.
    void SetMode(Mode mode) {
        mode_ = mode;
        Settle();
    }
    void Reset() {
        reset_ = true;
        mode_ = Mode::Forward;
        Settle();
    }
    // Bytes that reached the server from clients so far.
    long long BytesToServer() const { return toServer_.load(); }

  private:
    struct Pair {
        int client;
        int server;
    };

    static sockaddr_in Loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        return a;
    }
    void Wake() {
        const char c = 0;
        [[maybe_unused]] const auto n = ::write(wake_[1], &c, 1);
    }
    void Settle() {
        std::unique_lock lock(m_);
        const long long wanted = ++asked_;
        Wake();
        settled_.wait(lock, [&] { return seen_ >= wanted; });
    }
    // Moves what is waiting on one side to the other (or nowhere); false at its end.
    bool Relay(int from, int to, bool drop, std::atomic<long long>* counted = nullptr) {
        char buf[16384];
        const ssize_t n = ::recv(from, buf, sizeof buf, 0);
        if (n <= 0) return false;
        if (drop) return true;
        if (counted) *counted += n;
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t w = ::send(to, buf + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
            if (w <= 0) return false;
            sent += w;
        }
        return true;
    }
    void Loop() {
        while (!stop_) {
            if (reset_.exchange(false)) {
                for (const Pair& p : pairs_) {
                    ::close(p.client);
                    ::close(p.server);
                }
                pairs_.clear();
            }
            const Mode mode = mode_;
            {
                std::lock_guard lock(m_);
                seen_ = asked_;
            }
            settled_.notify_all();
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            for (const Pair& p : pairs_) {
                fds.push_back({p.client, static_cast<short>(mode == Mode::Silent ? 0 : POLLIN), 0});
                fds.push_back({p.server, static_cast<short>(mode == Mode::Silent ? 0 : POLLIN), 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) {
                char c[64];
                [[maybe_unused]] const auto n = ::read(wake_[0], c, sizeof c);
            }
            std::vector<Pair> keep;
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                const Pair p = pairs_[i];
                bool open = true;
                if (fds[2 + 2 * i].revents) open = Relay(p.client, p.server, false, &toServer_);
                if (open && fds[3 + 2 * i].revents)
                    open = Relay(p.server, p.client, mode == Mode::DropReplies);
                if (open) {
                    keep.push_back(p);
                } else {
                    ::close(p.client);
                    ::close(p.server);
                }
            }
            pairs_ = std::move(keep);
            if (fds[1].revents) {
                const int client = ::accept(listen_, nullptr, nullptr);
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a = Loopback(serverPort_);
                if (client >= 0 && server >= 0 &&
                    ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                    pairs_.push_back({client, server});
                } else {
                    if (client >= 0) ::close(client);
                    if (server >= 0) ::close(server);
                }
            }
        }
    }

    int serverPort_;
    int port_ = 0;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<Mode> mode_{Mode::Forward};
    std::atomic<bool> reset_{false};
    std::atomic<bool> stop_{false};
    std::atomic<long long> toServer_{0};
    std::mutex m_;
    std::condition_variable settled_;
    long long asked_ = 0;
    long long seen_ = 0;
    std::vector<Pair> pairs_;
    std::thread thread_;
};

} // namespace testing
