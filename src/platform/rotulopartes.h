#pragma once
// A one-line notice made of parts, some of which give way when the notice is narrower than its
// text: those lose letters ("…") while the others always show whole. It takes the width its
// place gives it, never more than its text needs and never forcing its window wider.
#include <QColor>
#include <QVector>
#include <QWidget>

namespace plat {

struct ParteRotulo {
  QString texto;
  // How the part gives way: Qt::ElideNone never (it always shows whole), Qt::ElideMiddle keeps
  // its start and its end (a name), Qt::ElideRight keeps its start.
  Qt::TextElideMode recorte = Qt::ElideNone;
};

class RotuloPartes : public QWidget {
public:
  explicit RotuloPartes(QWidget* padre = nullptr);
  void setPartes(const QVector<ParteRotulo>& partes);
  void setColores(const QColor& texto, const QColor& fondo);
  // The whole text, and the text as it shows in the width the widget has now.
  QString texto() const;
  QString textoVisible() const;
  // The text as it shows in `ancho` pixels of text: names (Qt::ElideMiddle) give way before the
  // other parts that may, down to a few letters at each end; then all of them share the room
  // left, none getting more than it needs.
  static QString textoQueCabe(const QFontMetricsF& fm, const QVector<ParteRotulo>& partes, double ancho);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  static constexpr int kRelleno = 6;  // pixels of background each side of the text
  QVector<ParteRotulo> partes_;
  QColor colorTexto_ = Qt::black, colorFondo_ = Qt::transparent;
};

}  // namespace plat
