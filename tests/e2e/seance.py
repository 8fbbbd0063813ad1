"""What the end-to-end runs read through the desktop's accessibility bus (AT-SPI), as a
screen reader does, and the services they start around the real program."""
import array
import os
import shutil
import subprocess
import sys
import tempfile
import time

LANGUES = ["Francais", "English", "Deutsch", "Espanol"]


class Echec(Exception):
    pass


def attendre(secondes, condition, quoi):
    """Waits for condition() to give something true; returns it, or fails saying what."""
    fin = time.monotonic() + secondes
    while True:
        try:
            r = condition()
        except Exception:  # an object that went away while it was read
            r = None
        if r:
            return r
        if time.monotonic() > fin:
            raise Echec("waited in vain for " + quoi)
        time.sleep(0.1)


def texte_langue(build, langue, cle):
    """A language text (the file is Windows-1252)."""
    with open(os.path.join(build, "bin", "Langues", langue + ".lng"), encoding="cp1252") as f:
        for ligne in f:
            if ligne.startswith(cle + "="):
                return ligne.split("=", 1)[1].rstrip("\r\n")
    return ""


class Seance:
    """A temporary folder, the processes started in it, and the program's environment."""

    def __init__(self, build):
        self.build = build
        self.dossier = tempfile.mkdtemp(prefix="vorlak-e2e.")
        os.chmod(self.dossier, 0o700)
        self.processus = []
        self.env = dict(os.environ)
        for d in ("run", "config"):
            os.mkdir(os.path.join(self.dossier, d), 0o700)
        self.env["XDG_RUNTIME_DIR"] = os.path.join(self.dossier, "run")
        self.env["XDG_CONFIG_HOME"] = os.path.join(self.dossier, "config")
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        # A session bus of this run's own (a player of another test on the shared one would
        # take the disc handed over), with its accessibility bus: the program finds that bus
        # through the session bus (Qt 6.4 misses one given by AT_SPI_BUS_ADDRESS alone).
        bus = os.path.join(self.dossier, "bus")
        self.lancer(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                     "--address=unix:path=" + bus], "dbus")
        attendre(10, lambda: os.path.exists(bus), "the session bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        self.lancer(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "at-spi")
        attendre(10, adresse_bus_accessibilite, "the accessibility bus")

    def lancer(self, commande, nom, env=None):
        journal = open(os.path.join(self.dossier, nom + ".log"), "wb")
        p = subprocess.Popen(commande, env=env or self.env, stdout=journal,
                             stderr=subprocess.STDOUT)
        self.processus.append(p)
        return p

    def journal(self, nom):
        with open(os.path.join(self.dossier, nom + ".log"), errors="replace") as f:
            return f.read()

    def disque(self):
        """A test disc of two 30-second tracks of 440 Hz."""
        chemin = os.path.join(self.dossier, "disc", "test.cue")
        os.makedirs(os.path.dirname(chemin))
        subprocess.run([os.path.join(self.build, "bin", "make-test-disc"), "--track",
                        "audio:30:440", "--track", "audio:30:440", chemin], check=True,
                       stdout=subprocess.DEVNULL)
        return chemin

    def reglages(self, langue, volume=50):
        dossier = os.path.join(self.env["XDG_CONFIG_HOME"], "Brumo Rerezazarada")
        os.makedirs(dossier, exist_ok=True)
        with open(os.path.join(dossier, "Vorlak v2.ini"), "w", newline="\r\n") as f:
            f.write("[Brumo - Vorlak v2.0 - Config]\nLangue=%s\nUpdateAtStart=False\n"
                    "Volume=%d\n" % (langue, volume))

    def vorlak(self, *arguments):
        return self.lancer([os.path.join(self.build, "bin", "vorlak"), *arguments], "vorlak")

    def fermer(self):
        for p in reversed(self.processus):
            if p.poll() is None:
                p.terminate()
        for p in self.processus:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(self.dossier, ignore_errors=True)


def adresse_bus_accessibilite():
    sortie = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                             "/org/a11y/bus", "org.a11y.Bus.GetAddress"], capture_output=True,
                            text=True)
    return sortie.stdout.split('"')[1] if sortie.returncode == 0 else None


# What the bus tells of an object, read afresh each time (no cached names).
def enfants(a):
    a.clear_cache()
    return [e for e in (a.getChildAtIndex(i) for i in range(a.childCount)) if e is not None]


def descendants(a):
    for e in enfants(a):
        yield e
        yield from descendants(e)


def role(a):
    return a.getRoleName()


def montre(a):
    import pyatspi  # after the session bus is set: it is read once

    return a.getState().contains(pyatspi.STATE_SHOWING)


def nom(a):
    a.clear_cache()
    return a.name or ""


def application(pid):
    """The program's application on the bus."""
    import pyatspi

    def trouver():
        bureau = pyatspi.Registry.getDesktop(0)
        for i in range(bureau.childCount):
            app = bureau.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid:
                return app
        return None
    return attendre(20, trouver, "the program on the accessibility bus")


def fenetre(app, condition, quoi, secondes=10):
    return attendre(secondes, lambda: next(
        (w for w in enfants(app) if montre(w) and condition(w)), None), quoi)


def fenetre_principale(app):
    return fenetre(app, lambda w: role(w) == "frame" and nom(w).startswith("Vorlak"),
                   "the main window")


def agir(a, action=0):
    a.queryAction().doAction(action)


def activer_article(f, menu, place):
    """Opens a menu of the menu bar and activates its item at a place (the same in every
    language), as a screen reader does. The menu stays open after the action."""
    barre = next(e for e in enfants(f) if role(e) == "menu bar")
    titre = enfants(barre)[menu]
    agir(titre)
    agir(attendre(5, lambda: montre(enfants(titre)[0]) and enfants(enfants(titre)[0])[place],
                  "the menu to open"))


def frequence(secondes=2):
    """The dominant frequency heard on the null sink: the left channel's rising crossings,
    with a margin so that noise around zero does not count."""
    brut = subprocess.run(["timeout", str(secondes), "parec", "--raw", "--latency-msec=20",
                           "--format=s16le", "--rate=44100", "--channels=2",
                           "-d", "nullsink.monitor"], capture_output=True).stdout
    gauche = array.array("h", brut[:len(brut) // 4 * 4])[::2]
    montees, bas = 0, False
    for x in gauche:
        if x < -1000:
            bas = True
        elif x > 1000 and bas:
            montees, bas = montees + 1, False
    return montees * 44100 // len(gauche) if gauche else 0


def executer(deroulement, journaux):
    """Runs a scenario deroulement(seance) with the build folder given on the command line;
    on failure shows the logs named. The process's exit status."""
    s = Seance(sys.argv[1])
    try:
        deroulement(s)
    except (Echec, subprocess.CalledProcessError, IndexError, StopIteration) as e:
        print("FAILED: %s" % e, file=sys.stderr)
        for journal in journaux:
            print("--- %s.log\n%s" % (journal, s.journal(journal)), file=sys.stderr)
        return 1
    finally:
        s.fermer()
    return 0
