#pragma once
// Rendering a printed PDF back to pixels (pdftoppm, from poppler-utils), to check where ink went.
#include <QImage>
#include <QString>

namespace prueba {

bool hayPdftoppm();
// The first page of `pdf` at `dpi` as an RGB32 image; a null image when it cannot be rendered.
QImage renderizarPdf(const QString& pdf, int dpi);
// Pages of a printed file (PDF); -1 when it cannot be read.
int paginasPdf(const QString& pdf);

}  // namespace prueba
