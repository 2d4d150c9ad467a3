// Repairing a large history file with one damaged leaf: the peak memory the repair adds to the
// program and its time, beside a plain full read of the same file in the same run. Each is
// measured in a child process of its own. The size in MB is the first argument (default 1024).
#include "cifra.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sqlcipher/sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "monitoring/basesdatos.h"
#include "platform/clave.h"
#include "platform/database.h"
#include "platform/paginas.h"

using namespace plat::db;

namespace {

constexpr int kSensores = 16;
const QString kClave = QStringLiteral("banco-reparacion");

// A field of /proc/self/status in kB.
long estadoKb(const char* campo) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& l : f.readAll().split('\n'))
    if (l.startsWith(campo)) return l.mid(int(qstrlen(campo))).trimmed().split(' ').value(0).toLong();
  return 0;
}

struct Medida {
  double segundos = -1;
  double extraMb = -1;
  long long valor = 0;  // what the work reports (rows)
};

// Runs `trabajo` in a child: its time and its peak resident memory above what it started with.
Medida medir(const std::function<long long()>& trabajo) {
  int tubo[2];
  if (pipe(tubo) != 0) return {};
  const pid_t hijo = fork();
  if (hijo == 0) {
    ::close(tubo[0]);
    const long base = estadoKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    const long long valor = trabajo();
    Medida m{t.elapsed() / 1000.0, (estadoKb("VmHWM:") - base) / 1024.0, valor};
    if (write(tubo[1], &m, sizeof m) != sizeof m) _exit(1);
    _exit(0);
  }
  ::close(tubo[1]);
  Medida m;
  if (read(tubo[0], &m, sizeof m) != sizeof m) m = {};
  ::close(tubo[0]);
  waitpid(hijo, nullptr, 0);
  return m;
}

bool construir(const QString& ruta, qint64 bytes, long long* filas) {
  Error e;
  auto db = Database::crear(ruta, kClave, {mon::tablaHistoria(kSensores)}, &e);
  if (!db) {
    std::printf("crear: %s\n", qPrintable(e.mensaje));
    return false;
  }
  QStringList marcas;
  for (int s = 0; s <= kSensores; ++s) marcas << QStringLiteral("?");
  SentenciaRepetida ins(*db, QStringLiteral("INSERT INTO \"Historia\" VALUES (%1)").arg(marcas.join(',')), &e);
  const QDateTime inicio(QDate(2024, 1, 1), QTime(0, 0));
  long long i = 0;
  while (QFileInfo(ruta).size() < bytes) {
    if (!db->comenzar(&e)) return false;
    for (int k = 0; k < 100000; ++k, ++i) {
      QVariantList v{inicio.addSecs(60 * i)};
      for (int s = 0; s < kSensores; ++s) v << double((i * 7 + s) % 270 - 20) / 10.0;
      if (ins.ejecutar(v, &e) != SQLITE_DONE) {
        std::printf("insertar: %s\n", qPrintable(e.mensaje));
        return false;
      }
    }
    if (!db->confirmar(&e)) return false;
  }
  *filas = i;
  return true;
}

// Every row and value of the file, as the query screens step through them.
long long leerTodo(const QString& ruta) {
  auto db = Database::abrir(ruta, kClave, nullptr);
  if (!db) return -1;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db->handle(), "SELECT * FROM Historia", -1, &st, nullptr) != SQLITE_OK) return -1;
  long long n = 0;
  double suma = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 1; c <= kSensores; ++c) suma += sqlite3_column_double(st, c);
    ++n;
  }
  sqlite3_finalize(st);
  return suma == 0.5 ? -n : n;  // keeps the sum from being optimised away
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int mb = argc > 1 ? std::atoi(argv[1]) : 1024;
  QTemporaryDir dir;
  if (!dir.isValid() || mb <= 0) return 1;
  const QString ruta = dir.filePath(QStringLiteral("Tunel1.dat"));
  long long filas = 0;
  QElapsedTimer t;
  t.start();
  if (!construir(ruta, qint64(mb) * 1024 * 1024, &filas)) return 1;
  const qint64 tamano = QFileInfo(ruta).size();
  std::printf("archivo: %lld filas, %.0f MB, hecho en %.0f s\n", filas, tamano / 1048576.0, t.elapsed() / 1000.0);

  const Medida lectura = medir([&] { return leerTodo(ruta); });
  // One leaf of the table in the middle of the file (the page there may be the date index's):
  // its rows are lost, so the repair has rows to set apart from the rest.
  {
    FuentePaginas fuente(ruta, claveMotor(kClave), {});
    QByteArray buf;
    quint32 hoja = quint32(tamano / 4096) / 2;
    for (const unsigned char* s; hoja <= quint32(fuente.paginas()); ++hoja)
      if ((s = fuente.pagina(hoja, buf)) && s[0] == 13) break;
    QFile f(ruta);
    if (hoja > quint32(fuente.paginas()) || !f.open(QIODevice::ReadWrite) || !f.seek(qint64(hoja - 1) * 4096 + 300) ||
        f.write(QByteArray(64, '\x55')) != 64)
      return 1;
  }
  const Medida reparacion = medir([&] {
    const Reparacion r = Database::reparar(ruta, kClave, {mon::tablaHistoria(kSensores)}, true);
    return r.estado == Reparacion::Estado::Reparado ? r.filasConservadas : -1;
  });
  std::printf("lectura: %lld filas, %.1f s, %.1f MB; reparación: %lld filas conservadas, %.1f s, %.1f MB\n", lectura.valor,
              lectura.segundos, lectura.extraMb, reparacion.valor, reparacion.segundos, reparacion.extraMb);
  if (lectura.valor != filas || reparacion.valor <= 0 || reparacion.valor >= filas) return 1;

  const QByteArray figura = QStringLiteral("repair peak extra memory, %1 MB history file, 1 damaged leaf").arg(mb).toUtf8();
  const QByteArray ref = QStringLiteral("full read: %1 MB").arg(lectura.extraMb, 0, 'f', 1).toUtf8();
  cifra("reparacion", figura.constData(), reparacion.extraMb, "MB", "< 256 MB", ref.constData());
  const QByteArray figuraT = QStringLiteral("repair time, %1 MB history file").arg(mb).toUtf8();
  const QByteArray refT = QStringLiteral("full read: %1 s").arg(lectura.segundos, 0, 'f', 1).toUtf8();
  cifra("reparacion", figuraT.constData(), reparacion.segundos, "s", "", refT.constData());
  return reparacion.extraMb < 256 ? 0 : 1;
}
