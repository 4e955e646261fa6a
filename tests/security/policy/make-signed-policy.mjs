// Writes fixtures/signed-policy.json: an organisation key, a policy document and clear requests signed by
// @noble/post-quantum, so the client's verification is checked against an independent signer.
// Run from the repository: node tests/security/make-signed-policy.mjs (after npm ci --prefix tests).
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';
import { writeFileSync } from 'node:fs';

const seed = (first) => Uint8Array.from({ length: 32 }, (_, i) => (first + i) & 0xff);
const organisation = ml_dsa65.keygen(seed(1));
const stranger = ml_dsa65.keygen(seed(101));
const utf8 = (text) => new TextEncoder().encode(text);
const base64 = (data) => Buffer.from(data).toString('base64');
const base64url = (data) => Buffer.from(data).toString('base64url');

// Spaces, a line break, "/" and a non-ASCII letter: the signature covers these bytes exactly as sent.
const document = utf8(
    '{"version": 3, "device_id": "AB-12", "issued_at": "2026-12-01T09:00:00Z",\n' +
        ' "rules": {"test-markers": "enforced", "remote-desktop-blocking": "soft"},\n' +
        ' "allowlist": ["Https://Intranet.Acme/Zürich"]}'
);

const fixture = {
    publicKey: base64url(organisation.publicKey),
    document: base64(document),
    signature: base64(ml_dsa65.sign(document, organisation.secretKey)),
    strangerSignature: base64(ml_dsa65.sign(document, stranger.secretKey)),
    clearSignatureVersion3: base64(ml_dsa65.sign(utf8('clear:3'), organisation.secretKey)),
    clearSignatureVersion2: base64(ml_dsa65.sign(utf8('clear:2'), organisation.secretKey)),
};
writeFileSync(new URL('fixtures/signed-policy.json', import.meta.url), JSON.stringify(fixture, null, 1) + '\n');
