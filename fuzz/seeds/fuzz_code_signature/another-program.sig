{
    "format": "zarvo-detached-signature-1",
    "identifier": "com.example.fuzzed",
    "key_id": "20eb66a46e6ae99631b4dc9759c5def4",
    "sha256": "0000000000000000000000000000000000000000000000000000000000000000",
    "signature": "Fvl0b4KpR+DuBqhxITym5dtBqdE8+S1l8p3P1sV7mbFpE46heQmmP0raeB0kQm/YR4B4RSFc/ln8A5H54xZ0Cw=="
}
