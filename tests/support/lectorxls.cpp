/*
 * Runs a Python script under /usr/bin/python3 that reads the workbook with xlrd and prints every
 * cell as JSON, then rebuilds that output into a LibroXls keyed "sheet!cell", with sheets counted
 * from 1. llenas filters those keys afterwards.
 */
#include "support/lectorxls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

namespace prueba {

namespace {
// Each cell becomes [value, number format, horizontal alignment, top, bottom, left, right line
// style], the order leerXls unpacks into CeldaXls; empty and blank cells give a null value.
const char* kLector = R"PY(
import json, sys, xlrd
libro = xlrd.open_workbook(sys.argv[1], formatting_info=True)
celdas = {}
for n, hoja in enumerate(libro.sheets(), 1):
    for f in range(hoja.nrows):
        for c in range(hoja.ncols):
            celda = hoja.cell(f, c)
            xf = libro.xf_list[hoja.cell_xf_index(f, c)]
            b = xf.border
            valor = None if celda.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK) else celda.value
            celdas["%d!%s" % (n, xlrd.cellname(f, c))] = [valor, libro.format_map[xf.format_key].format_str,
                xf.alignment.hor_align, b.top_line_style, b.bottom_line_style, b.left_line_style, b.right_line_style]
print(json.dumps({"hojas": libro.sheet_names(), "celdas": celdas}))
)PY";
}  // namespace

QStringList LibroXls::llenas(int hoja, int desde) const {
  QStringList r;
  static const QRegularExpression re(QStringLiteral("^(\\d+)!([A-Z]+)(\\d+)$"));
  for (auto it = celdas.begin(); it != celdas.end(); ++it) {
    const auto m = re.match(it.key());
    // An empty string counts as empty just like null, so a cell written with "" is not reported as
    // filled.
    const bool vacia = it->valor.isNull() || (it->valor.isString() && it->valor.toString().isEmpty());
    if (m.captured(1).toInt() == hoja && m.captured(3).toInt() >= desde && !vacia) r << it.key();
  }
  // Plain string sort, so "1!A10" comes before "1!A2".
  r.sort();
  return r;
}

LibroXls leerXls(const QString& ruta) {
  LibroXls l;
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kLector), ruta});
  // The script and the path are passed as arguments. A run longer than 60 s or a non-zero exit
  // leaves only `error` set, holding xlrd's stderr.
  if (!py.waitForFinished(60000) || py.exitCode() != 0) {
    l.error = QStringLiteral("xlrd: ") + QString::fromUtf8(py.readAllStandardError());
    return l;
  }
  const auto doc = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
  for (const auto& h : doc.value("hojas").toArray()) l.hojas << h.toString();
  const auto celdas = doc.value("celdas").toObject();
  for (auto it = celdas.begin(); it != celdas.end(); ++it) {
    const auto a = it.value().toArray();
    CeldaXls c{a[0], a[1].toString(), a[2].toInt(), a[3].toInt(), a[4].toInt(), a[5].toInt(), a[6].toInt(), false};
    c.caja = c.arriba == 1 && c.abajo == 1 && c.izquierda == 1 && c.derecha == 1;
    l.celdas.insert(it.key(), c);
  }
  return l;
}

}  // namespace prueba
