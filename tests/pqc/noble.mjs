// Answers a JSON list of requests on standard input with the results of @noble/post-quantum (and
// Node.js's own X25519 and ECDH for the classical halves of hybrid groups), one result per request,
// as a JSON list on standard output. Byte strings travel as hex.
import { createECDH, createPrivateKey, createPublicKey, diffieHellman } from 'node:crypto';
import { ml_kem512, ml_kem768, ml_kem1024 } from '@noble/post-quantum/ml-kem.js';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';

const bytes = (hex) => Uint8Array.from(Buffer.from(hex, 'hex'));
const hex = (data) => Buffer.from(data).toString('hex');

// Requests name the parameter set as "512", "768" or "1024".
const kems = { 512: ml_kem512, 768: ml_kem768, 1024: ml_kem1024 };

// X25519 keys from their raw 32 bytes, through the fixed DER wrappings.
const x25519Private = (raw) =>
    createPrivateKey({ key: Buffer.concat([Buffer.from('302e020100300506032b656e04220420', 'hex'), raw]), format: 'der', type: 'pkcs8' });
const x25519Public = (raw) =>
    createPublicKey({ key: Buffer.concat([Buffer.from('302a300506032b656e032100', 'hex'), raw]), format: 'der', type: 'spki' });
const curves = { 'P-256': 'prime256v1', 'P-384': 'secp384r1' };
const ecdhOf = (curve, privateKey) => {
    const ecdh = createECDH(curves[curve]);
    ecdh.setPrivateKey(bytes(privateKey));
    return ecdh;
};

const operations = {
    // The public share of a fixed private key: 32 raw bytes for X25519, an uncompressed point otherwise.
    ecdh_public: ({ curve, privateKey }) => ({
        publicKey: curve === 'X25519'
            ? hex(createPublicKey(x25519Private(bytes(privateKey))).export({ type: 'spki', format: 'der' }).subarray(-32))
            : hex(ecdhOf(curve, privateKey).getPublicKey()),
    }),
    ecdh_derive: ({ curve, privateKey, publicKey }) => ({
        secret: curve === 'X25519'
            ? hex(diffieHellman({ privateKey: x25519Private(bytes(privateKey)), publicKey: x25519Public(bytes(publicKey)) }))
            : hex(ecdhOf(curve, privateKey).computeSecret(bytes(publicKey))),
    }),
    kem_keygen: ({ set, seed }) => {
        const { publicKey, secretKey } = kems[set].keygen(bytes(seed));
        return { publicKey: hex(publicKey), secretKey: hex(secretKey) };
    },
    kem_encaps: ({ set, publicKey, message }) => {
        const { cipherText, sharedSecret } = message
            ? kems[set].encapsulate(bytes(publicKey), bytes(message))
            : kems[set].encapsulate(bytes(publicKey));
        return { ciphertext: hex(cipherText), sharedSecret: hex(sharedSecret) };
    },
    kem_decaps: ({ set, ciphertext, secretKey }) => ({
        sharedSecret: hex(kems[set].decapsulate(bytes(ciphertext), bytes(secretKey))),
    }),
    dsa_keygen: ({ seed }) => {
        const { publicKey, secretKey } = ml_dsa65.keygen(bytes(seed));
        return { publicKey: hex(publicKey), secretKey: hex(secretKey) };
    },
    dsa_sign: ({ secretKey, message, deterministic }) => ({
        signature: hex(ml_dsa65.sign(bytes(message), bytes(secretKey), deterministic ? { extraEntropy: false } : {})),
    }),
    dsa_verify: ({ publicKey, message, signature }) => ({
        valid: ml_dsa65.verify(bytes(signature), bytes(message), bytes(publicKey)),
    }),
};

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => (input += chunk));
process.stdin.on('end', () => {
    const results = JSON.parse(input).map((request) => operations[request.op](request));
    process.stdout.write(JSON.stringify(results));
});
