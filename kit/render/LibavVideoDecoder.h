#pragma once
#include <gst/gst.h>
#include <gst/video/video.h>

#include <memory>
#include <string>

// Decodes a parsed H.264 or H.265 stream with libav's decoder itself, where GStreamer would
// decode it with that same decoder: the same pixels, without GStreamer copying every frame
// out of the decoder's pool. Each frame is described as GStreamer's libav decoder describes
// it (format, colours, chroma siting), so that its lines are converted as the live
// program converts them. Pictures go in in decoding order, frames come out in showing order.
class LibavVideoDecoder {
public:
  // How asking for a frame ended: one came, the decoder needs the next picture, or it has
  // given its last frame after finish().
  enum class Next { Frame, NeedsPicture, End, Failed };

  LibavVideoDecoder();
  ~LibavVideoDecoder();
  LibavVideoDecoder(const LibavVideoDecoder&) = delete;
  LibavVideoDecoder& operator=(const LibavVideoDecoder&) = delete;

  // Whether a stream of these parsed caps is decoded here: GStreamer would decode it with
  // libav's decoder, whole pictures at a time, not interlaced, and libav can be loaded.
  static bool decodes(GstCaps* parsed);
  // Starts a decoder for the stream of parsed caps on `threads` threads; false with reason.
  bool open(GstCaps* parsed, int threads, std::string& reason);
  // Hands on the next picture of the stream, its times on it; false with reason.
  bool send(GstBuffer* picture, std::string& reason);
  // Says that no picture follows: the frames still inside come out, then End.
  void finish();
  // The next frame, which then is the current one.
  Next receive(std::string& reason);
  // The current frame as GStreamer sees it; null with reason when it cannot be described so.
  const GstVideoFrame* frame(std::string& reason);
  // The current frame's presentation time and length, in the stream's nanoseconds; -1 when
  // unknown.
  long long presentationTime() const;
  long long frameDuration() const;

private:
  struct State;
  std::unique_ptr<State> state;
};
