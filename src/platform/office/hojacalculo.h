#pragma once
// Spreadsheet automation over a private LibreOffice process (C++ UNO), one workbook at a time.
// Every call is slow (the office works in its own process) and blocks: use it from the
// office thread (ServicioHojaCalculo), never from the UI thread. No call throws; each
// returns an empty error on success or a Spanish message for the user.
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace plat {

// How the private office process is found and started.
struct OpcionesOficina {
  // The soffice executable; empty: the office this program was built against.
  QString programa;
  // The office's own user profile, never the user's; empty: "zevurivov-oficina-<user>" in
  // the temporary folder. An office already running on this profile is reused.
  QString carpetaPerfil;
  // Limit for the office to start answering (a fresh profile takes longest).
  int segundosArranque = 90;
};

// A cell's value: nothing (the cell is emptied), a number or a text.
using ValorCelda = std::variant<std::monostate, double, QString>;
// A rectangular block, row by row; shorter rows are padded with empty cells.
using FilasCeldas = QList<QList<ValorCelda>>;

// Cells of one worksheet. Sheet, row and column are counted from 1, like the sheet's own
// addresses: column 3 is C, so {1, 5, 3} is C5 of the first sheet.
struct Rango {
  int hoja = 1;
  int fila = 1;
  int columna = 1;
  int filas = 1;
  int columnas = 1;
};

// "C5" or "B15:H30" on a sheet; nullopt when the text is not a cell address.
std::optional<Rango> rangoDe(int hoja, const QString& direccion);

enum class Alineacion { General, Izquierda, Centro, Derecha };
// Contorno: a thin line around the range; Cuadricula: thin lines around every cell;
// Ninguno: every line of the range removed.
enum class Bordes { Ninguno, Contorno, Cuadricula };

struct ResultadoOficina {
  QString error;  // empty on success
  bool ok() const { return error.isEmpty(); }
};

class OficinaCalc {
public:
  explicit OficinaCalc(OpcionesOficina opciones = {});
  ~OficinaCalc();  // closes the workbook and ends the office
  OficinaCalc(const OficinaCalc&) = delete;
  OficinaCalc& operator=(const OficinaCalc&) = delete;

  // Attaches to the office of this profile, or starts it. Cheap when already connected and
  // the office still answers; a dead office is started again.
  ResultadoOficina conectar();
  // Ends the office: asks it to terminate, kills it when it does not end in time.
  void terminar();
  // The office process this object started (0 when it attached to a running one).
  qint64 pidOficina() const;

  // Opens an Excel 97 workbook whatever its file extension; closes any workbook open before.
  ResultadoOficina abrir(const QString& ruta);
  bool abierto() const;
  // Writes a block whose top-left cell is (hoja, fila, columna) in one call.
  ResultadoOficina escribir(int hoja, int fila, int columna, const FilasCeldas& filas);
  ResultadoOficina escribir(int hoja, int fila, int columna, const ValorCelda& valor);
  // Empties the cells' contents; formats and borders stay. Large ranges cost little.
  ResultadoOficina vaciar(const Rango& rango);
  ResultadoOficina bordes(const std::vector<Rango>& rangos, Bordes bordes);
  ResultadoOficina alinear(const std::vector<Rango>& rangos, Alineacion alineacion);
  // Writes the workbook over the file it was opened from, as Excel 97; the old file is
  // replaced only once the new one is complete.
  ResultadoOficina guardar();
  // Writes a copy as an Excel 97 .xls; the opened file is left as it is.
  ResultadoOficina guardarCopia(const QString& ruta);
  // Prints one worksheet with its own page set-up: to the default printer, or into
  // the file `archivo` (the printer's output, PostScript or PDF) when it is given.
  ResultadoOficina imprimir(int hoja, const QString& archivo = {});
  // Closes the workbook, dropping what was not saved.
  void cerrar();

  // Makes an Excel 97 workbook at `destino` from any file the office reads (a flat ODF
  // spreadsheet, for one); the workbook open, if any, stays open.
  ResultadoOficina convertir(const QString& origen, const QString& destino);

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace plat
