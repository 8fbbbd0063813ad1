#!/usr/bin/python3
"""The program under Wayland, natively (Qt's wayland platform) in weston's headless
compositor: the window appears, the disc named on the command line plays (the tone is heard
on the null sink), the caption follows the track, a screenshot is kept beside the others, and
Quit ends the program with status 0. The window is read through the accessibility bus.
Usage: wayland.py BUILD-DIR   (run by tools/test, which provides PULSE_SERVER)"""
import glob
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seance import (  # noqa: E402
    Echec, activer_article, application, attendre, executer, fenetre_principale, frequence,
    nom, texte_langue)


def deroulement(s):
    build = s.build
    photos = os.path.join(build, "e2e")
    os.makedirs(photos, exist_ok=True)
    print("== starting weston's headless compositor")
    s.env.pop("DISPLAY", None)
    s.env.update(WAYLAND_DISPLAY="wayland-vorlak", QT_QPA_PLATFORM="wayland")
    # --debug lets weston-screenshooter take the screen.
    s.lancer(["weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
              "--socket=wayland-vorlak", "--width=1024", "--height=768", "--idle-time=0"],
             "weston")
    attendre(10, lambda: os.path.exists(
        os.path.join(s.env["XDG_RUNTIME_DIR"], "wayland-vorlak")), "weston")

    print("== the window appears and the disc plays")
    s.reglages("Francais")
    vorlak = s.vorlak(s.disque())
    app = application(vorlak.pid)
    principale = fenetre_principale(app)
    legende = "Vorlak - %s 1" % texte_langue(build, "Francais", "Piste")
    attendre(10, lambda: " ".join(nom(principale).split()) == legende,
             "the caption %r (it reads %r)" % (legende, nom(principale)))
    entendu = frequence()
    print("heard %d Hz" % entendu)
    if not 430 <= entendu <= 450:
        raise Echec("heard %d Hz instead of 440 Hz" % entendu)

    print("== a screenshot of the compositor")
    prises = os.path.join(s.dossier, "prises")
    os.mkdir(prises)
    subprocess.run(["weston-screenshooter"], cwd=prises, env=s.env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    prise = attendre(5, lambda: glob.glob(os.path.join(prises, "*.png")), "the screenshot")
    shutil.copy(prise[0], os.path.join(photos, "vorlak-wayland.png"))

    print("== Quit ends the program")
    activer_article(principale, 0, -1)  # Fichier > Quitter, its last item
    try:
        statut = vorlak.wait(10)
    except subprocess.TimeoutExpired:
        raise Echec("the program is still running after Quit")
    if statut != 0:
        raise Echec("the program ended with status %d" % statut)
    print("Wayland run passed; screenshot: %s" % os.path.join(photos, "vorlak-wayland.png"))


if __name__ == "__main__":
    sys.exit(executer(deroulement, ("vorlak", "weston")))
