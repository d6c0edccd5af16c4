// The page shown when a load failed, or when the page open stopped (its process ended): the
// address that was tried or open and the words for what happened, both from this page's query
// and put in as text, never as markup. "Try again" opens the address again; "Back to the
// launcher" opens the launcher with the address in its field.
const query = new URLSearchParams(window.location.search);
const address = query.get("address") ?? "";
const reason = query.get("reason") ?? "";

if (query.has("stopped")) {
  document.querySelector("h1").textContent = "The page stopped unexpectedly";
}

document.getElementById("address").textContent = address;
document.getElementById("reason").textContent = reason;

const tryAgain = document.getElementById("try-again");
const back = document.getElementById("back");

// Only a web address is opened again; anything else could run in this page's origin.
function isWebAddress(text) {
  try {
    const url = new URL(text);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

if (isWebAddress(address)) {
  tryAgain.addEventListener("click", () => {
    window.location.href = address;
  });
  tryAgain.focus();
} else {
  tryAgain.disabled = true;
  back.focus();
}

back.addEventListener("click", () => {
  window.location.href = "/#address=" + encodeURIComponent(address);
});
