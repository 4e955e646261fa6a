// Times the same operations as pqc_benchmark in @noble/post-quantum and prints one JSON object
// {name: nanoseconds per operation}. Read from standard input with the tests folder as the working
// directory, where the pinned package is installed.
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';

const minimumNanoseconds = 1_000_000_000n;

function measure(operation) {
    for (let i = 0; i < 5; i++) operation(); // let the JIT settle
    let runs = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0n;
    while (elapsed < minimumNanoseconds) {
        operation();
        runs++;
        elapsed = process.hrtime.bigint() - start;
    }
    return Number(elapsed) / runs;
}

const message = new Uint8Array(1024).fill(0x5a);
const kemKeys = ml_kem768.keygen();
const { cipherText } = ml_kem768.encapsulate(kemKeys.publicKey);
const dsaKeys = ml_dsa65.keygen();
const signature = ml_dsa65.sign(message, dsaKeys.secretKey);

const results = {
    'ml_kem768/keygen': measure(() => ml_kem768.keygen()),
    'ml_kem768/encaps': measure(() => ml_kem768.encapsulate(kemKeys.publicKey)),
    'ml_kem768/decaps': measure(() => ml_kem768.decapsulate(cipherText, kemKeys.secretKey)),
    'ml_dsa65/keygen': measure(() => ml_dsa65.keygen()),
    'ml_dsa65/sign': measure(() => ml_dsa65.sign(message, dsaKeys.secretKey)),
    'ml_dsa65/verify': measure(() => ml_dsa65.verify(signature, message, dsaKeys.publicKey)),
};
process.stdout.write(JSON.stringify(results));
