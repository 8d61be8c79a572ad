#pragma once
#include <chrono>
#include <map>
#include <string>

// Commands a second per sender: each sender has a bucket of burst commands that refills at
// perSecond; a command finding it empty is refused. Senders are kept while their bucket is
// not full again, at most kMaxSenders of them (the fullest go first), so that many senders
// cannot make it grow.
class RemoteRateLimiter {
public:
  using Clock = std::chrono::steady_clock;

  explicit RemoteRateLimiter(double perSecond = 20.0, double burst = 40.0);

  // Whether sender may run one more command at now; counts it when it may.
  bool allow(const std::string& sender, Clock::time_point now = Clock::now());
  // Senders kept now.
  size_t senders() const { return buckets.size(); }

  static constexpr size_t kMaxSenders = 256;

private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  double refilled(const Bucket& bucket, Clock::time_point now) const;
  void forgetFull(Clock::time_point now);

  double perSecond;
  double burst;
  std::map<std::string, Bucket> buckets;
};
