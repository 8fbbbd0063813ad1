#!/usr/bin/python3
"""The program as a screen reader meets it, through the desktop's accessibility bus (AT-SPI)
on a real X server: in each language every control of the main window, the language chooser
and the About box is named in words; the names follow the language; the next-track button's
action changes the track; the tray icon is a button that reads its tip.
Usage: accessibilite.py BUILD-DIR   (run by tools/test, which provides PULSE_SERVER)"""
import os
import signal
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seance import (  # noqa: E402
    LANGUES, Echec, activer_article, agir, application, attendre, descendants, enfants,
    executer, fenetre, fenetre_principale, montre, nom, role, texte_langue)

# Containers and decoration: nothing of their own to read out. The menu bar's titles are the
# language file's own words.
SANS_NOM = {"filler", "panel", "separator", "scroll bar", "popup menu"}


def controles(f):
    """The showing controls of a window, menus aside, each (role, name, description)."""
    vus = []

    def parcourir(a):
        for e in enfants(a):
            if role(e) == "menu bar" or not montre(e):
                continue
            if role(e) not in SANS_NOM:
                vus.append((role(e), nom(e), e.description or ""))
            parcourir(e)
    parcourir(f)
    return vus


def nommes_en_mots(f, quoi, langue):
    vus = controles(f)
    if not vus:
        raise Echec("no control in the %s" % quoi)
    for r, n, _ in vus:
        if not any(c.isalpha() for c in n):
            raise Echec("in %s, a %s of the %s is named %r" % (langue, r, quoi, n))
    return vus


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, stdout=subprocess.DEVNULL)


def choisir(f, menu, place):
    activer_article(f, menu, place)
    xdotool("key", "Escape")  # the menu stays open after the action


def deroulement(s):
    build = s.build
    ecran = os.path.join(s.dossier, "display")
    with open(ecran, "w") as f:
        s.processus.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(f.fileno()), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"], pass_fds=[f.fileno()], stderr=subprocess.DEVNULL))
    attendre(10, lambda: open(ecran).read().strip(), "Xvfb")
    s.env["DISPLAY"] = os.environ["DISPLAY"] = ":" + open(ecran).read().strip()
    s.env["QT_QPA_PLATFORM"] = "xcb"
    s.lancer(["openbox", "--sm-disable"], "openbox")
    s.lancer(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
              "--width", "120", "--height", "32", "--transparent", "false"], "trayer")
    attendre(10, lambda: subprocess.run(["xdotool", "search", "--classname", "trayer"],
                                        stdout=subprocess.DEVNULL).returncode == 0, "trayer")

    s.reglages("Francais")
    vorlak = s.vorlak(s.disque())
    app = application(vorlak.pid)
    principale = fenetre_principale(app)
    attendre(10, lambda: nom(principale).startswith("Vorlak - "), "the disc to play")

    print("== the next-track button's action changes the track")
    suivant = next(e for e in descendants(principale)
                   if nom(e) == texte_langue(build, "Francais", "NomSuivant"))
    piste = next(e for e in descendants(principale)
                 if e.description == texte_langue(build, "Francais", "DescPiste"))
    attendre(5, lambda: nom(piste).rstrip().endswith(" 1"), "track 1")
    agir(suivant)
    attendre(5, lambda: nom(piste).rstrip().endswith(" 2"),
             "track 2 after the action (the label reads %r)" % nom(piste))

    precedents = None
    for i, langue in enumerate(LANGUES):
        print("== " + langue)
        if i > 0:
            # The chooser in the language before, then the choice.
            choisir(principale, 1, 0)
            choix = fenetre(app, lambda w: any(role(e) == "list" for e in enfants(w)),
                            "the language chooser")
            nommes_en_mots(choix, "language chooser", LANGUES[i - 1])
            liste = next(e for e in enfants(choix) if role(e) == "list")
            agir(next(e for e in enfants(liste) if nom(e) == langue))
            attendre(5, lambda: not montre(choix), "the chooser to close")
        vus = nommes_en_mots(principale, "main window", langue)
        noms = [n for _, n, _ in vus]
        for cle in ("NomPrecedent", "NomSuivant", "NomPause", "NomVolumePlus",
                    "NomVolumeMoins", "NomLecteur", "NomAfficherPochette"):
            attendu = texte_langue(build, langue, cle)
            if attendu not in noms:
                raise Echec("in %s no control is named %r (%s): %s" % (langue, attendu, cle,
                                                                      noms))
        if noms == precedents:
            raise Echec("the names did not change with the language")
        precedents = noms

        choisir(principale, 2, 4)
        apropos = fenetre(app, lambda w: any(role(e) == "image" for e in enfants(w)),
                          "the About box")
        titre = texte_langue(build, langue, "Titre") + " Vorlak v2"
        if nom(apropos) != titre:
            raise Echec("the About box reads %r, not %r" % (nom(apropos), titre))
        nommes_en_mots(apropos, "About box", langue)
        fenetres = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                   "^%s$" % titre], capture_output=True, text=True).stdout
        xdotool("windowactivate", "--sync", fenetres.split()[0], "key", "alt+F4")
        attendre(5, lambda: not montre(apropos), "the About box to close")

    print("== the tray icon is a button that reads the caption of the moment")
    legende = nom(principale)
    choisir(principale, 0, 0)
    icone = fenetre(app, lambda w: role(w) == "push button", "the tray icon")
    if nom(icone) != legende:
        raise Echec("the tray icon reads %r, not %r" % (nom(icone), legende))

    vorlak.send_signal(signal.SIGTERM)
    if vorlak.wait(10) != 0:
        raise Echec("the program ended with status %d" % vorlak.returncode)
    print("accessibility run passed")


if __name__ == "__main__":
    sys.exit(executer(deroulement, ("vorlak", "at-spi")))
