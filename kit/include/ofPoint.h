#pragma once

// A point or size in three single-precision components.
class ofPoint {
public:
  ofPoint(float x_ = 0.0f, float y_ = 0.0f, float z_ = 0.0f) : x(x_), y(y_), z(z_) {}
  float x;
  float y;
  float z;
};
