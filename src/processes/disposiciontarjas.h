#pragma once
// Layout arithmetic of the tag-entry screens (pallets, first and second pucho screen), in twips:
// one row per pallet or pucho, 34 rows per column, two columns at most, the second pucho screen
// for puchos 69 to 136.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>

namespace proc {

enum class Pantalla { Tarjas, Puchos1, Puchos2 };

constexpr int kFilasPorColumna = 34;
constexpr int kFilasPorPantalla = 2 * kFilasPorColumna;  // 68
constexpr int kTwipsPorPixel = 15;
// Widths of the four columns: tag, product, packing, container (headers and boxes alike).
constexpr std::array<int, 4> kAnchos{1935, 1335, 1335, 1335};

// Where a screen is placed on the desktop.
enum class Lugar {
  Centrada,          // centred
  CentradaDividida,  // split first pucho screen: 400 left of and 700 above the centred place
  JuntoAPuchos1,     // second pucho screen: 300 right of and 300 below the first one
};

struct Disposicion {
  int filas = 0;          // rows built; 0 leaves the designed row alone, as designed
  int primerNumero = 1;   // pallet or pucho number of row 0
  bool dosColumnas = false;  // right column headers shown, two-column frame
  bool botones = true;       // Guardar and Cancelar visible
  bool dividida = false;     // first pucho screen holding 68 of more puchos: opens the second
  int botonesTop = 1320;
  int guardarLeft = 2400;
  int cancelarLeft = 4200;
  int ancho = 7482;  // outer size of the window
  int alto = 2255;
  Lugar lugar = Lugar::Centrada;
};

// The layout of a screen for the process's count (`Pallets` for the pallet screen, `Puchos` for
// both pucho screens). Counts beyond what the screens hold are cut to 68 rows.
Disposicion DisponerPantalla(Pantalla p, int cantidad);

// Row k's label and its four boxes (tag, product, packing, container).
QRect etiquetaFila(Pantalla p, int k);
std::array<QRect, 4> cajasFila(Pantalla p, int k);
// Left of the four column headers of the left (0) or right (1) column.
std::array<int, 4> encabezadosLeft(Pantalla p, int columna);

// Caption of row k's label: "Pallet Nº1", "Pucho Nº69"...
QString textoFila(Pantalla p, const Disposicion& d, int k);

// Top-left corner of the window on a desktop of the given size; `puchos1` is the first pucho
// screen's corner, used by the second one.
QPoint posicionVentana(const Disposicion& d, QSize escritorio, QPoint puchos1 = {});

// Twips to pixels, truncated as the screens were always laid out.
inline int aPixeles(int twips) { return twips / kTwipsPorPixel; }
inline QRect aPixeles(const QRect& twips) {
  return QRect(aPixeles(twips.left()), aPixeles(twips.top()), aPixeles(twips.width()), aPixeles(twips.height()));
}

}  // namespace proc
