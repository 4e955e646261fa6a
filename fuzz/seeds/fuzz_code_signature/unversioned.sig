{
    "format": "zarvo-detached-signature-1",
    "identifier": "com.example.fuzzed",
    "key_id": "20eb66a46e6ae99631b4dc9759c5def4",
    "sha256": "b1918d199ac3fc94a47aac892f63ef6b480fe25d59f0feba513a883ff5389fad",
    "signature": "QvEbI7lxqJXT4+C6sJHAMOwcioG3G6JzUnoVVSgFQzzdzP5HFYnrhoK7gx+82UCKPw+3UScn2Xf6DL8gP5GWCA=="
}
