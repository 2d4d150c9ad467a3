/*
 * Turns a screen kind and a pallet or pucho count into rows, columns, button place and window
 * size, all in twips, and gives each row's label and box rectangles. A first pucho screen with
 * more than 68 puchos becomes a fixed split frame without buttons; the second pucho screen takes
 * the rows past 68.
 */
#include "processes/disposiciontarjas.h"

#include <algorithm>

namespace proc {

namespace {

constexpr int kPaso = 255;        // row pitch: the row label's height
constexpr int kPrimeraTop = 840;
constexpr int kAltoCaja = 285;
constexpr int kAltoBoton = 435;
constexpr int kSeparacion = 120;  // last row to the buttons
constexpr int kMargenInferior = 500;
constexpr int kAnchoUna = 7482;
constexpr int kAnchoDos = 14565;
constexpr int kAltoDividida = 10065;
constexpr int kEtiquetaDer = 7200;
constexpr std::array<int, 4> kCajasIzq{1200, 3120, 4440, 5760};

}  // namespace

Disposicion DisponerPantalla(Pantalla p, int cantidad) {
  cantidad = std::max(cantidad, 0);
  Disposicion d;
  int propias = cantidad;  // puchos that belong to this screen
  if (p == Pantalla::Puchos2) {
    d.primerNumero = kFilasPorPantalla + 1;
    d.lugar = Lugar::JuntoAPuchos1;
    // The second pucho screen numbers from 69 and keeps only the puchos past 68: a count of 100
    // leaves it 32 rows.
    propias = std::max(cantidad - kFilasPorPantalla, 0);
  }
  d.filas = std::min(propias, kFilasPorPantalla);

  // More than 68 puchos: the first screen keeps 68 rows and returns before placing buttons, which
  // stay hidden.
  if (p == Pantalla::Puchos1 && cantidad > kFilasPorPantalla) {
    d.dividida = true;
    d.botones = false;
    d.dosColumnas = true;
    d.ancho = kAnchoDos;
    d.alto = kAltoDividida;
    d.lugar = Lugar::CentradaDividida;
    return d;
  }
  if (d.filas == 0) return d;  // the designed row and buttons stay where they were drawn

  // From 34 rows on, the buttons sit under a full left column whatever the count: 840 + 255 × 34 +
  // 120 = 9630.
  if (d.filas >= kFilasPorColumna) {
    d.dosColumnas = true;
    d.botonesTop = kPrimeraTop + kPaso * kFilasPorColumna + kSeparacion;
    d.guardarLeft = 5880;
    d.cancelarLeft = 7680;
    d.ancho = kAnchoDos;
  } else {
    // Otherwise below the last row: 10 rows give 840 + 2550 + 120 = 3510, and a window 3510 + 435
    // + 500 = 4445 tall.
    d.botonesTop = kPrimeraTop + kPaso * d.filas + kSeparacion;
    d.ancho = kAnchoUna;
  }
  d.alto = d.botonesTop + kAltoBoton + kMargenInferior;
  return d;
}

QRect etiquetaFila(Pantalla p, int k) {
  // Rows from 34 on go to the right column: row 40 is row 6 there, top 840 + 255 × 6 = 2370.
  const int col = k >= kFilasPorColumna ? 1 : 0;
  const int fila = k - col * kFilasPorColumna;
  const int left = col ? kEtiquetaDer : (p == Pantalla::Puchos2 ? 0 : 120);
  const int ancho = p == Pantalla::Puchos2 ? 1215 : 1095;
  return QRect(left, kPrimeraTop + kPaso * fila, ancho, kPaso);
}

std::array<int, 4> encabezadosLeft(Pantalla p, int columna) {
  if (columna == 0) return kCajasIzq;
  if (p == Pantalla::Puchos2) return {8400, 10320, 11640, 12960};
  return {8280, 10200, 11520, 12840};
}

std::array<QRect, 4> cajasFila(Pantalla p, int k) {
  const int col = k >= kFilasPorColumna ? 1 : 0;
  const int top = etiquetaFila(p, k).top();
  const auto lefts = encabezadosLeft(p, col);
  std::array<QRect, 4> r;
  for (int i = 0; i < 4; ++i) r[i] = QRect(lefts[i], top, kAnchos[i], kAltoCaja);
  return r;
}

QString textoFila(Pantalla p, const Disposicion& d, int k) {
  const QString base = p == Pantalla::Tarjas ? QStringLiteral("Pallet N\u00BA") : QStringLiteral("Pucho N\u00BA");
  return base + QString::number(d.primerNumero + k);
}

QPoint posicionVentana(const Disposicion& d, QSize escritorio, QPoint puchos1) {
  switch (d.lugar) {
    case Lugar::JuntoAPuchos1:
      return puchos1 + QPoint(300, 300);
    case Lugar::CentradaDividida:
      return QPoint((escritorio.width() - d.ancho) / 2 - 400, (escritorio.height() - d.alto) / 2 - 700);
    case Lugar::Centrada:
      break;
  }
  return QPoint((escritorio.width() - d.ancho) / 2, (escritorio.height() - d.alto) / 2);
}

}  // namespace proc
