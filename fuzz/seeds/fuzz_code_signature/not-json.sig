zarvo-detached-signature-1
