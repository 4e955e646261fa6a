{
    "format": "zarvo-detached-signature-2",
    "identifier": "com.example.fuzzed",
    "key_id": "20eb66a46e6ae99631b4dc9759c5def4",
    "sha256": "b1918d199ac3fc94a47aac892f63ef6b480fe25d59f0feba513a883ff5389fad",
    "version": "7.1",
    "signature": "jl7pRUONY1kWmUhgl2M7VvsAjSKrx7CV/uZLd64jfHCRZUzwMD2QO98jHCYGxjd8tAzBRNw7E0L2K3BDhUYNBA=="
}
