// Times the same operations as pqc_benchmark in @noble/post-quantum and prints one JSON object
// {name: nanoseconds of processor time per operation}. Read from standard input with the tests folder as
// the working directory, where the pinned package is installed. Like pqc_benchmark it checks what it
// times: every decapsulation gives the encapsulated secret and every verification succeeds.
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';

// Processor time of the whole process (the JIT and the collector included), as pqc_benchmark measures.
const minimumMicroseconds = 1_000_000;

function processorMicroseconds(since) {
    const used = process.cpuUsage(since);
    return used.user + used.system;
}

function measure(operation) {
    for (let i = 0; i < 5; i++) operation(); // let the JIT settle
    let runs = 0;
    const start = process.cpuUsage();
    let elapsed = 0;
    while (elapsed < minimumMicroseconds) {
        operation();
        runs++;
        elapsed = processorMicroseconds(start);
    }
    return (elapsed * 1000) / runs;
}

function check(condition, what) {
    if (!condition) throw new Error(what);
}

const sameBytes = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

const message = new Uint8Array(1024).fill(0x5a);
const kemKeys = ml_kem768.keygen();
const { cipherText, sharedSecret } = ml_kem768.encapsulate(kemKeys.publicKey);
const dsaKeys = ml_dsa65.keygen();
const signature = ml_dsa65.sign(message, dsaKeys.secretKey);

const results = {
    'ml_kem768/keygen': measure(() => check(ml_kem768.keygen().publicKey.length === 1184, 'keygen')),
    'ml_kem768/encaps': measure(() =>
        check(ml_kem768.encapsulate(kemKeys.publicKey).cipherText.length === 1088, 'encapsulation')),
    'ml_kem768/decaps': measure(() =>
        check(sameBytes(ml_kem768.decapsulate(cipherText, kemKeys.secretKey), sharedSecret),
            'decapsulation gave another secret')),
    'ml_dsa65/keygen': measure(() => check(ml_dsa65.keygen().publicKey.length === 1952, 'keygen')),
    'ml_dsa65/sign': measure(() => check(ml_dsa65.sign(message, dsaKeys.secretKey).length === 3309, 'signing')),
    'ml_dsa65/verify': measure(() =>
        check(ml_dsa65.verify(signature, message, dsaKeys.publicKey), 'the signature did not verify')),
};
process.stdout.write(JSON.stringify(results));
