/*
 * Limits each sender with a token bucket that is refilled only by calculation, when it is looked
 * at; there is no timer.
 */
#include "RemoteRateLimiter.h"

#include <algorithm>

// A burst under 1 could never reach the one token that a command costs.
RemoteRateLimiter::RemoteRateLimiter(double rate, double size)
    : perSecond(std::max(rate, 0.001)), burst(std::max(size, 1.0)) {}

double RemoteRateLimiter::refilled(const Bucket& bucket, Clock::time_point now) const {
  const double seconds = std::chrono::duration<double>(now - bucket.at).count();
  // With the defaults 20 and 40, a bucket left at 5 holds 15 after half a second, and 40, not 45,
  // after two seconds.
  return std::min(burst, bucket.tokens + std::max(seconds, 0.0) * perSecond);
}

bool RemoteRateLimiter::allow(const std::string& sender, Clock::time_point now) {
  auto found = buckets.find(sender);
  if (found == buckets.end()) {
    if (buckets.size() >= kMaxSenders) forgetFull(now);
    found = buckets.emplace(sender, Bucket{burst, now}).first;
  }
  Bucket& bucket = found->second;
  bucket.tokens = refilled(bucket, now);
  bucket.at = now;
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  return true;
}

// Full buckets say nothing a fresh one would not; with none full, the fullest half goes.
void RemoteRateLimiter::forgetFull(Clock::time_point now) {
  for (auto it = buckets.begin(); it != buckets.end();) {
    it = refilled(it->second, now) >= burst ? buckets.erase(it) : std::next(it);
  }
  if (buckets.size() < kMaxSenders) return;
  // Goes down to 127 of 256, so that this search is not repeated for every new sender. A dropped
  // sender that returns starts full, so the fullest gain least.
  while (buckets.size() >= kMaxSenders / 2) {
    auto fullest = std::max_element(buckets.begin(), buckets.end(), [&](auto& a, auto& b) {
      return refilled(a.second, now) < refilled(b.second, now);
    });
    buckets.erase(fullest);
  }
}
