// Seals vault envelopes independently of the vault code: ML-KEM-768 encapsulation from @noble/post-quantum,
// HKDF-SHA256 and AES-256-GCM from Node.js. Reads {publicKey (hex), items: [{widgetId, plaintext}]} on
// standard input and writes the envelopes as a JSON list.
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { createCipheriv, createHash, hkdfSync, randomBytes } from 'node:crypto';

const seal = (publicKey, widgetId, plaintext) => {
    const { cipherText: kemCiphertext, sharedSecret } = ml_kem768.encapsulate(publicKey);
    const info = Buffer.from(`zdk-widget-vault:${widgetId}:v1`, 'utf8');
    const key = Buffer.from(hkdfSync('sha256', sharedSecret, Buffer.alloc(0), info, 32));
    const nonce = randomBytes(12);
    const cipher = createCipheriv('aes-256-gcm', key, nonce);
    const sealed = Buffer.concat([cipher.update(Buffer.from(plaintext, 'utf8')), cipher.final(), cipher.getAuthTag()]);
    return {
        version: 1,
        alg: 'Kyber768+AES-256-GCM',
        kem: 'Kyber768',
        kdf: 'HKDF-SHA256',
        aead: 'AES-256-GCM',
        kyberCiphertext: Buffer.from(kemCiphertext).toString('base64'),
        nonce: nonce.toString('base64'),
        cipherText: sealed.toString('base64'),
        fingerprint: createHash('sha256').update(plaintext, 'utf8').digest('hex').slice(0, 16),
    };
};

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => (input += chunk));
process.stdin.on('end', () => {
    const { publicKey, items } = JSON.parse(input);
    const key = Uint8Array.from(Buffer.from(publicKey, 'hex'));
    process.stdout.write(JSON.stringify(items.map(({ widgetId, plaintext }) => seal(key, widgetId, plaintext))));
});
