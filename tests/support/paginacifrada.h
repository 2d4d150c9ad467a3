#pragma once
// Opens and writes back single pages of an encrypted database file with the program's cipher
// layout, to make damage a page check cannot see: changed content that still checks out, as an
// old but authentic page written back would.
#include <QByteArray>
#include <QString>

namespace prueba {

QByteArray leerArchivo(const QString& ruta);
// Writes `bytes` at `desde` in place; false when it could not.
bool escribirEn(const QString& ruta, qint64 desde, const QByteArray& bytes);

class PaginaCifrada {
public:
  // `clave`: the installation's password the file was made with.
  PaginaCifrada(const QString& ruta, const QString& clave);
  // The clear content of page n (4096 bytes, its reserved tail still ciphered).
  QByteArray abrir(quint32 n);
  // Writes back the page last opened with this clear content, its check made anew.
  bool cerrar(quint32 n, const QByteArray& clara);

private:
  QByteArray aes(const QByteArray& entrada, bool cifrar);
  QString ruta_;
  QByteArray clave_, claveHmac_, original_;
};

}  // namespace prueba
