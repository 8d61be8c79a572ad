#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <vector>

class testApp;

// The strip as a PNG for remote viewers, encoded off the main thread: the strip is copied
// on the main thread when asked for and encoded on a thread of its own. Viewers asking
// while an encoding runs share it, and a strip with no new line since the last encoding
// is not encoded again; at most kMaxPerSecond encodings a second, however many ask.
class StripPicture : public QObject {
  Q_OBJECT
public:
  using Answer = std::function<void(const QByteArray& png)>;

  explicit StripPicture(testApp& app, QObject* parent = nullptr);
  // Waits for an encoding under way.
  ~StripPicture() override;

  // The strip's PNG for answer, at once or once encoded (empty while the strip holds no
  // picture yet); never after context is destroyed.
  void request(QObject* context, Answer answer);
  // Encodings so far.
  long long encodings() const { return encoded; }

  static constexpr int kMaxPerSecond = 4;

private:
  struct Waiting {
    QPointer<QObject> context;
    Answer answer;
  };
  void startEncoding();
  void finished(const QByteArray& png, long long version);
  long long currentVersion() const;

  testApp& app;
  QThreadPool pool;
  std::vector<Waiting> waiting;
  bool encoding = false;
  QByteArray last;
  long long lastVersion = -1;
  qint64 lastStartedMs = -1000000;
  long long encoded = 0;
};
