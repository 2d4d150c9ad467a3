#!/usr/bin/python3
"""An independent Modbus TCP peer for the tests, built on Debian's python3-pymodbus.

Speaks the control lines of our own PLC simulator that the tests need, on standard input, one
answer line each ("OK", "ERROR <motivo>" or the figures asked for):
  estacion <lista> registro <n> valores <v> [<v>...]
  estacion <lista> temperatura <n> <grados> [<estado>]
  estacion <lista> normal | silenciosa | excepcion <codigo> | basura | truncada
  desconectar
  contadores [<estacion>]
<lista> is "5", "1-20" or "1,4,7-9". A silent station is one this server does not serve: pymodbus
then throws away the rest of the data that came with its request, as it does on a plant. A "basura" station answers
random bytes with no frame around them; a "truncada" one leaves the last 2 bytes off its frame.
Prints "PUERTO <n>" once it listens; ends when standard input closes.

  /usr/bin/python3 servidor_pymodbus.py --port 0 [--fin-con-entrada]
"""
import argparse
import asyncio
import logging
import os
import sys
import threading

from pymodbus.datastore import ModbusServerContext, ModbusSlaveContext, ModbusSequentialDataBlock
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.pdu import ExceptionResponse
from pymodbus.server.async_io import ModbusTcpServer

REGISTROS = 1024


class Planta:
    def __init__(self):
        self.contexto = ModbusServerContext(slaves={}, single=False)
        self.apartadas = {}     # silent stations keep their registers here
        self.excepciones = {}   # station -> exception code
        self.danadas = {}       # station -> "basura" or "truncada"
        self.peticiones = {}    # station -> requests answered
        self.conexiones = 0
        self.servidor = None

    def esclava(self, n):
        if n in self.apartadas:
            return self.apartadas[n]
        if n not in self.contexto:
            bloque = lambda: ModbusSequentialDataBlock(0, [0] * REGISTROS)
            self.contexto[n] = ModbusSlaveContext(hr=bloque(), ir=bloque(), zero_mode=True)
        return self.contexto[n]

    def manipular(self, respuesta):
        unidad = respuesta.unit_id
        self.peticiones[unidad] = self.peticiones.get(unidad, 0) + 1
        dano = self.danadas.get(unidad)
        if dano == "basura":
            return os.urandom(3 + os.urandom(1)[0] % 18), True
        if dano == "truncada":
            return ModbusSocketFramer(None).buildPacket(respuesta)[:-2], True
        codigo = self.excepciones.get(unidad)
        if codigo is None:
            return respuesta, False
        excepcion = ExceptionResponse(respuesta.function_code & 0x7F, codigo)
        excepcion.transaction_id = respuesta.transaction_id
        excepcion.unit_id = unidad
        return excepcion, False

    def poner(self, n, registro, valores):
        esclava = self.esclava(n)
        for codigo in (3, 4):
            esclava.setValues(codigo, registro - 1, valores)

    def aplicar(self, linea):
        t = linea.split("#", 1)[0].split()
        if not t:
            return "OK"
        if t[0] == "desconectar":
            for manejador in list(self.servidor.active_connections.values()):
                manejador.transport.abort()
            return "OK"
        if t[0] == "contadores":
            if len(t) == 1:
                return f"CONEXIONES {len(self.servidor.active_connections)} PETICIONES {sum(self.peticiones.values())}"
            n = int(t[1])
            return f"ESTACION {n} PETICIONES {self.peticiones.get(n, 0)} MAXPENDIENTES 0"
        if t[0] != "estacion" or len(t) < 3:
            return "ERROR orden desconocida: " + " ".join(t)
        for n in lista(t[1]):
            orden = t[2]
            if orden == "registro" and len(t) >= 6 and t[4] == "valores":
                self.poner(n, int(t[3]), [int(v) & 0xFFFF for v in t[5:]])
            elif orden == "temperatura" and len(t) in (5, 6):
                estado = int(t[5]) if len(t) == 6 else 0
                self.poner(n, int(t[3]), [round(float(t[4]) * 10) & 0xFFFF, estado & 0xFFFF])
            elif orden == "normal":
                self.esclava(n)
                if n in self.apartadas:
                    self.contexto[n] = self.apartadas.pop(n)
                self.excepciones.pop(n, None)
                self.danadas.pop(n, None)
            elif orden in ("basura", "truncada") and len(t) == 3:
                self.esclava(n)
                self.danadas[n] = orden
            elif orden == "silenciosa":
                esclava = self.esclava(n)
                if n in self.contexto:
                    del self.contexto[n]
                self.apartadas[n] = esclava
            elif orden == "excepcion" and len(t) == 4:
                self.esclava(n)
                self.excepciones[n] = int(t[3])
            else:
                return "ERROR orden desconocida: " + " ".join(t)
        return "OK"


def lista(texto):
    salida = []
    for parte in texto.split(","):
        a, _, b = parte.partition("-")
        salida.extend(range(int(a), int(b or a) + 1))
    return salida


def escribir(linea):
    sys.stdout.write(linea + "\n")
    sys.stdout.flush()


async def principal(argumentos):
    planta = Planta()
    servidor = ModbusTcpServer(planta.contexto, address=("127.0.0.1", argumentos.port),
                               allow_reuse_address=True, response_manipulator=planta.manipular)
    planta.servidor = servidor
    tarea = asyncio.create_task(servidor.serve_forever())
    await servidor.serving
    escribir(f"PUERTO {servidor.server.sockets[0].getsockname()[1]}")

    lazo = asyncio.get_running_loop()
    fin = lazo.create_future()

    def leer():
        for linea in sys.stdin:
            futuro = asyncio.run_coroutine_threadsafe(aplicar(planta, linea), lazo)
            escribir(futuro.result())
        lazo.call_soon_threadsafe(lambda: fin.done() or fin.set_result(None))

    threading.Thread(target=leer, daemon=True).start()
    await fin
    await servidor.server_close()
    tarea.cancel()


async def aplicar(planta, linea):
    try:
        return planta.aplicar(linea)
    except (ValueError, IndexError) as error:
        return f"ERROR {error}"


if __name__ == "__main__":
    logging.disable(logging.CRITICAL)
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--fin-con-entrada", action="store_true")
    asyncio.run(principal(p.parse_args()))
