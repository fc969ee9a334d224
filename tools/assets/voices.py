"""The thirty catalogue voices and the six extra covers, with what their pictures and previews need.

Columns: engine name, display name, tag, category, cover file stem, motif, colour pair.
"""

PAIRS = [
    ("#811aff", "#00fff6"), ("#5a2bd9", "#00d9ff"), ("#c376ff", "#0affc9"),
    ("#6d1aff", "#37ffe0"), ("#9333ea", "#22d3ee"), ("#7c3aed", "#00fff6"),
]
HORROR = ("#ff5401", "#811aff")
TOXIC = ("#63f420", "#00fff6")
ENERGY = ("#eafe04", "#c376ff")
WARM = ("#ff5401", "#eafe04")
SOFT = ("#d7b8ff", "#abfff9")
GREENISH = ("#99f978", "#811aff")

CATALOGUE = [
    ("jonas", "Jonas", "Der Shotcaller", "shooter", "jonas", "headset", PAIRS[0]),
    ("opa", "Opa Willi", "Die Legende", "klassiker", "opa", "crown", WARM),
    ("erzaehler", "Der Erzähler", "Hörbuch-Stimme", "klassiker", "erzaehler", "book", PAIRS[2]),
    ("v15_male_teens", "Finn", "Der Youngster", "ki", "v15_male_teens", "ring", PAIRS[3]),
    ("v21_male_twenties", "Lukas", "Der Ranked-Grinder", "ki", "v21_male_twenties", "ring", PAIRS[4]),
    ("v24_male_thirties", "Markus", "Der Stratege", "ki", "markus", "ring", PAIRS[5]),
    ("v27_male_fourties", "Thomas", "Der Veteran", "ki", "v27_male_fourties", "ring", GREENISH),
    ("v30_male_fifties", "Jürgen", "Der Boss", "ki", "v30_male_fifties", "ring", PAIRS[1]),
    ("mls_5055", "Leon", "Studio-Stimme", "studio", "mls_5055", "mic", PAIRS[0]),
    ("mls_3503", "Ben", "Der Entertainer", "ki", "mls_3503", "ring", ENERGY),
    ("mls_4533", "Sophia", "Die Gamerin", "ki", "mls_4533", "ring", PAIRS[2]),
    ("mls_5753", "Felix", "Der Caster", "ki", "mls_5753", "ring", PAIRS[4]),
    ("mls_11927", "Noah", "Der Chillige", "ki", "mls_11927", "ring", SOFT),
    ("mls_4536", "Paul", "Der Profi", "ki", "mls_4536", "ring", PAIRS[3]),
    ("mls_3494", "Luca", "Der Flanker", "ki", "mls_3494", "ring", TOXIC),
    ("mls_12415", "Elias", "Der IGL", "ki", "mls_12415", "ring", PAIRS[5]),
    ("mls_5283", "Moritz", "Der Witzige", "ki", "mls_5283", "ring", WARM),
    ("mls_2946", "Henry", "Der Ruhige", "ki", "mls_2946", "ring", PAIRS[1]),
    ("mia", "Mia", "Das Gamer-Girl", "ki", "mia", "gamepad", PAIRS[2]),
    ("yuki", "Yuki", "Anime", "anime", "yuki", "snowflake", SOFT),
    ("nora", "Nora", "Die Sanfte", "ki", "nora", "moon", PAIRS[1]),
    ("lena", "Lena", "Die Energische", "ki", "lena", "bolt", ENERGY),
    ("roboter", "Roboter", "Sci-Fi Android", "klassiker", "roboter", "robot", PAIRS[0]),
    ("daemon", "Dämon", "Horror-Stimme", "horror", "daemon", "horns", HORROR),
    ("alien", "Alien", "Außerirdisch", "horror", "alien", "alien", TOXIC),
    ("anime", "Kawaii", "Anime-Charakter", "anime", "anime", "kawaii", PAIRS[2]),
    ("deepvoice", "Deep Voice", "Movie-Trailer", "klassiker", "deepvoice", "clapper", PAIRS[3]),
    ("chipmunk", "Chipmunk", "Hoch & ultraschnell", "klassiker", "chipmunk", "chevrons", ENERGY),
    ("funker", "Funkgerät", "Funk & Radio", "funk", "funker", "radio", TOXIC),
    ("cyborg", "Cyborg", "Halb Maschine", "shooter", "cyborg", "helmet", PAIRS[5]),
]

EXTRA_COVERS = [
    ("ASMR", "Flüstern & Nähe", "asmr", "wave", SOFT),
    ("Max", "Der Allrounder", "max", "ring", PAIRS[4]),
    ("Podcast Pro", "Klar & warm", "podcast-pro", "headset", PAIRS[3]),
    ("Radio", "On Air", "radio", "radio", PAIRS[1]),
    ("Radio Dynamit", "Laut & live", "radio-dynamit", "flame", WARM),
    ("Studio-Mikro", "Sauberer Klang", "studio-mikro", "mic", PAIRS[5]),
]

# Voices that are effect presets of the engine: their previews run through the engine's own chain.
ENGINE_PRESETS = ["roboter", "daemon", "chipmunk", "yuki", "lena", "alien", "cyborg"]
