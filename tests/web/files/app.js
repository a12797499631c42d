// é a script of the test page
console.log("ready");
