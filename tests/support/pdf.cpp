/*
 * Shells out to pdftoppm to render a PDF, and counts a PDF's pages by scanning the raw file.
 */
#include "support/pdf.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace prueba {

bool hayPdftoppm() { return !QStandardPaths::findExecutable("pdftoppm").isEmpty(); }

QImage renderizarPdf(const QString& pdf, int dpi) {
  QTemporaryDir dir;
  QProcess proc;
  proc.start(QStandardPaths::findExecutable("pdftoppm"),
             {"-r", QString::number(dpi), "-png", "-singlefile", pdf, dir.filePath("pagina")});
  if (!proc.waitForFinished(60000) || proc.exitCode() != 0) return {};
  QImage pagina(dir.filePath("pagina.png"));
  return pagina.isNull() ? pagina : pagina.convertToFormat(QImage::Format_RGB32);
}

int paginasPdf(const QString& pdf) {
  QFile f(pdf);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  // The lookahead skips "/Type /Pages" tree nodes, so only leaf pages are counted.
  static const QRegularExpression pagina(QStringLiteral("/Type\\s*/Page(?!s)"));
  return static_cast<int>(QString::fromLatin1(f.readAll()).count(pagina));
}

}  // namespace prueba
