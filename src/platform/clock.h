#pragma once
// The wall clock behind a seam, so tests set the time.
#include <QDateTime>

namespace plat {

class Clock {
public:
  virtual ~Clock() = default;
  virtual QDateTime ahora() const = 0;  // local time, to the second
};

class SystemClock : public Clock {
public:
  QDateTime ahora() const override {
    QDateTime t = QDateTime::currentDateTime();
    return t.addMSecs(-t.time().msec());
  }
};

}  // namespace plat
