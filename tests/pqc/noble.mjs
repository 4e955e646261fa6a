// Answers a JSON list of requests on standard input with the results of @noble/post-quantum,
// one result per request, as a JSON list on standard output. Byte strings travel as hex.
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';

const bytes = (hex) => Uint8Array.from(Buffer.from(hex, 'hex'));
const hex = (data) => Buffer.from(data).toString('hex');

const operations = {
    kem_keygen: ({ seed }) => {
        const { publicKey, secretKey } = ml_kem768.keygen(bytes(seed));
        return { publicKey: hex(publicKey), secretKey: hex(secretKey) };
    },
    kem_encaps: ({ publicKey, message }) => {
        const { cipherText, sharedSecret } = message
            ? ml_kem768.encapsulate(bytes(publicKey), bytes(message))
            : ml_kem768.encapsulate(bytes(publicKey));
        return { ciphertext: hex(cipherText), sharedSecret: hex(sharedSecret) };
    },
    kem_decaps: ({ ciphertext, secretKey }) => ({
        sharedSecret: hex(ml_kem768.decapsulate(bytes(ciphertext), bytes(secretKey))),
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
