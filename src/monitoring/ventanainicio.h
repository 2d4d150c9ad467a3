#pragma once
// The splash window shown while the program starts.
#include <QWidget>

namespace mon {

class VentanaInicio : public QWidget {
public:
  VentanaInicio();

protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace mon
