#pragma once
// A script of operator actions run inside the real program, for end-to-end tests and screenshots
// (environment variable ZEVURIVOV_GUION names the file). One command per line:
//   esperar MS | esperarArchivo RUTA MS | clic NOMBRE | escribir NOMBRE TEXTO | tunel K | abrir NOMBRE | cerrar NOMBRE |
//   captura ARCHIVO.png [NOMBRE] | fuente NOMBRE | texto NOMBRE | salir
// NOMBRE is a widget's or action's object name; windows are found by their object names too.
#include <QObject>
#include <QStringList>
#include <functional>

namespace plat {
class Formularios;
}

class Guion : public QObject {
public:
  Guion(QStringList lineas, plat::Formularios& formularios, std::function<void(int)> tunel);
  static QStringList leer(const QString& archivo);
  void comenzar();

private:
  void siguiente();
  void ejecutar(const QString& linea);

  QStringList lineas_;
  plat::Formularios& formularios_;
  std::function<void(int)> tunel_;
  int pos_ = 0;
};
