#!/usr/bin/python3
"""The same job in a few lines of OpenCV, for scripts/measure.sh to compare the program with.

Reads a GStreamer source scaled to 640 x 480, writes one camera row a frame into a
wrapping 640 x 700 strip, and shows a 680 x 740 canvas (the strip at (20, 20), the frame
at a quarter over its corner with a red line at the sampled row) with imshow, once a frame.
Usage: opencv_reference.py SECONDS SOURCE   (SOURCE: a gst-launch source description)
Debian's python3-opencv (GStreamer and a Qt window built in).
"""
import sys
import time

import cv2
import numpy as np

STRIP_W, STRIP_H = 640, 700
CANVAS_W, CANVAS_H = 680, 740
SCAN_ROW = 240


def main():
    seconds = float(sys.argv[1])
    source = sys.argv[2]
    pipeline = (source + " ! videoconvert ! videoscale"
                " ! video/x-raw,format=BGR,width=640,height=480"
                " ! appsink max-buffers=2 drop=true sync=false")
    capture = cv2.VideoCapture(pipeline, cv2.CAP_GSTREAMER)
    if not capture.isOpened():
        sys.exit("opencv_reference: cannot open " + pipeline)
    strip = np.zeros((STRIP_H, STRIP_W, 3), np.uint8)
    canvas = np.zeros((CANVAS_H, CANVAS_W, 3), np.uint8)
    row = 0
    frames = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ok, frame = capture.read()
        if not ok:
            break
        strip[row] = frame[SCAN_ROW]
        row = (row + 1) % STRIP_H
        canvas[20:20 + STRIP_H, 20:20 + STRIP_W] = strip
        canvas[20:140, 20:180] = cv2.resize(frame, (160, 120), interpolation=cv2.INTER_LINEAR)
        canvas[20 + SCAN_ROW // 4, 20:180] = (0, 0, 255)
        cv2.imshow("OpenCV reference", canvas)
        cv2.waitKey(1)
        frames += 1
    capture.release()
    cv2.destroyAllWindows()
    print("opencv_reference: %d frames in %.1f s" % (frames, seconds))


if __name__ == "__main__":
    main()
