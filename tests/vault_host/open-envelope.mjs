// Opens vault envelopes independently of the vault code: ML-KEM-768 decapsulation from
// @noble/post-quantum, HKDF-SHA256 and AES-256-GCM from Node.js. Reads {secretKey (hex), items: [{widgetId,
// envelope}]} on standard input and writes the texts as a JSON list.
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { createDecipheriv, hkdfSync } from 'node:crypto';

const open = (secretKey, widgetId, envelope) => {
    const sharedSecret = ml_kem768.decapsulate(Buffer.from(envelope.kyberCiphertext, 'base64'), secretKey);
    const info = Buffer.from(`zdk-widget-vault:${widgetId}:v1`, 'utf8');
    const key = Buffer.from(hkdfSync('sha256', sharedSecret, Buffer.alloc(0), info, 32));
    const sealed = Buffer.from(envelope.cipherText, 'base64');
    const decipher = createDecipheriv('aes-256-gcm', key, Buffer.from(envelope.nonce, 'base64'));
    decipher.setAuthTag(sealed.subarray(sealed.length - 16));
    return Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]).toString('utf8');
};

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => (input += chunk));
process.stdin.on('end', () => {
    const { secretKey, items } = JSON.parse(input);
    const key = Uint8Array.from(Buffer.from(secretKey, 'hex'));
    process.stdout.write(JSON.stringify(items.map(({ widgetId, envelope }) => open(key, widgetId, envelope))));
});
