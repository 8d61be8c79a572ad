#include "StripScanner.h"

#include <algorithm>

bool StripScanner::advance() {
  scan.rowIndex += scan.slitWidth;
  const bool wrapped = scan.rowIndex >= Slit::kStripLength;
  if (wrapped) scan.rowIndex = 0;
  if (scan.bMoveScanLine) {
    scan.scanLinePosition(scan.slitDirection) = scan.slit().travellingLine(scan.rowIndex);
  }
  return wrapped;
}

LineSpan StripScanner::sourceLines() const {
  return scan.slit().sampledLines(scan.scanLinePosition(scan.slitDirection));
}

FrameSize StripScanner::bandSize(LineSpan lines) const {
  const Slit slit = scan.slit();
  return slit.alongColumns() ? FrameSize{lines.count, slit.lineLength()}
                             : FrameSize{slit.lineLength(), lines.count};
}

LineSpan StripScanner::write(const unsigned char* frame, unsigned char* strip,
                             LineSink* sink) const {
  return writeInto(frame, scan.slit(), 0, strip, sink);
}

LineSpan StripScanner::writeBand(const unsigned char* band, unsigned char* strip,
                                 LineSink* sink) const {
  const LineSpan source = sourceLines();
  if (source.count == 0) return {scan.rowIndex, 0};
  const Slit bandSlit(scan.slitDirection, scan.slitWidth, bandSize(source));
  return writeInto(band, bandSlit, source.first, strip, sink);
}

// Strip line rowIndex on receives the slit's camera lines from ceil(scan line): rows (or
// columns) past the frame are never read. The strip fills what it has left before its end;
// the sink takes every line of the slit. pixels holds the frame's lines from camera line
// firstHeld on, in the shape layout gives.
LineSpan StripScanner::writeInto(const unsigned char* pixels, const Slit& layout, int firstHeld,
                                 unsigned char* strip, LineSink* sink) const {
  const Slit slit = scan.slit();
  const LineSpan source = sourceLines();
  if (source.count == 0) return {scan.rowIndex, 0};
  // A slit wider than the frame gives only the frame's lines.
  LineSpan target = slit.stripLinesAt(scan.rowIndex);
  target.count = std::min(target.count, source.count);
  layout.copyLines(pixels, strip, source.first - firstHeld, target.first, target.count);
  if (sink != nullptr) {
    const FrameBand held{pixels, firstHeld, static_cast<size_t>(layout.frame().width) * 3};
    handOver(held, layout, source, *sink);
  }
  return target;
}

void StripScanner::writeLines(const FrameBand& band, LineSink& sink) const {
  const LineSpan source = sourceLines();
  if (source.count > 0) handOver(band, scan.slit(), source, sink);
}

void StripScanner::handOver(const FrameBand& band, const Slit& slit, LineSpan lines,
                            LineSink& sink) {
  for (int line = lines.first; line < lines.first + lines.count; ++line) {
    const size_t at = static_cast<size_t>(line - band.first);
    if (slit.alongColumns()) {
      sink.takeLine(band.pixels + at * 3, band.rowBytes);
    } else {
      sink.takeLine(band.pixels + at * band.rowBytes, 3);
    }
  }
}
